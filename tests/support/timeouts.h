#pragma once
// The network time-outs the tests give the program. A loopback stand-in answers in milliseconds
// when it answers at all, so the limit only has to end the tests of a service that never answers;
// it is generous, so that a machine loaded by other builds never turns a slow answer into a
// time-out. VELQ_TEST_NETWORK_TIMEOUT (whole seconds, 1 or more) changes it for a run.

namespace velq::test {

// The time-out, in seconds.
int networkTimeoutSeconds();

// Sets the connect and the total time-out of every request ("network/connect_timeout",
// "network/timeout") to networkTimeoutSeconds().
void useTestNetworkTimeouts();

}  // namespace velq::test
