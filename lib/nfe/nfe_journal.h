#pragma once
// The journal of the requests that change what the tax authority holds (authorisation,
// cancellation, correction letter, voiding) and the claims of the invoices a workstation works on,
// both in the database of the current branch (oSistema).
//
// A request is recorded in its own committed transaction before it leaves (its kind, key, cNF,
// event sequence, signed file and workstation); when that write fails nothing is sent. Its row
// stays pending until the answer is stored in the same transaction as what the answer changes, so
// a request whose answer was never stored (the program ended, the database refused the write) is
// found pending and settled by asking the authority before anything is signed again.
//
// A claim is one row per invoice (or per series, for the voidings) that a workstation takes with a
// guarded change only one can make, while it holds a lock of the database session named by the
// claim's token: a claim whose session is gone (the program ended) is taken over; one whose session
// lives refuses the others, naming its workstation.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velq::nfe {

enum class RequestKind { Authorisation, Cancellation, Correction, Voiding };
// Pending: no outcome stored (the request may have reached the authority); Held: the authority holds
// it (authorised, denied, registered, voided); NotHeld: the authority holds nothing of it.
enum class RequestState { Pending, Held, NotHeld };

struct Request {
    RequestKind kind = RequestKind::Authorisation;
    std::string key;          // the access key; a voiding's own name (voidingKey)
    int sequence = 1;         // the event's sequence (1 for the others)
    std::string series, number, last;   // the invoice; a voiding's first and last numbers
    std::string cnf, signedFile, text;  // text: a correction letter's or a reason
    std::string station;      // the workstation that sent it last
    RequestState state = RequestState::Pending;
    std::string receipt, protocol, message, requestedAt;
};

// This workstation as the others are told of it: the installation's user and the computer's name.
std::string workstationName();
// The name a voiding of the range is journaled under.
std::string voidingKey(const std::string& year, const std::string& series, const std::string& first,
                       const std::string& last);

// Records the request as pending, in its own transaction (or the open one it joins): a new row, or
// the row of the same kind, key and sequence again. False when it was not written.
bool recordRequest(Request& request);
// Stores the request's outcome; inside the transaction that stores what the answer changes, so that
// both are kept or neither. False when the statement failed.
bool concludeRequest(const Request& request, RequestState state, const std::string& protocol = {},
                     const std::string& message = {});
// The batch receipt of a pending authorisation (in the transaction that writes it to arq201).
bool noteReceipt(const Request& request, const std::string& receipt);

// The requests of a kind for the invoice without an outcome stored, oldest first. Each read of the
// journal is nullopt when it could not be read (the SQL layer said why): nothing is decided on it,
// since "no request on file" would sign the number again under another key or number an event again.
std::optional<std::vector<Request>> pendingRequests(RequestKind kind, const std::string& series,
                                                    const std::string& number);
// Every request of a kind for the invoice, in any state, oldest first.
std::optional<std::vector<Request>> requestsOf(RequestKind kind, const std::string& series, const std::string& number);
// The highest event sequence of a kind recorded for the key and not settled as held by nobody; 0 when none.
std::optional<int> highestSequence(RequestKind kind, const std::string& key);
// Of the invoices given (series and number), the numbers of those whose cancellation was recorded
// and has no outcome stored, read with a locking read inside the caller's transaction; false when
// the journal could not be read.
bool invoicesBeingCancelled(const std::vector<std::pair<std::string, std::string>>& invoices,
                            std::vector<std::string>& cancelling);
// Whether an authorisation was ever requested for a number of the series between first and last.
std::optional<bool> authorisationRequestedIn(const std::string& series, long first, long last);

enum class ClaimPurpose { Send, Query, Cancel, Correct, Void };

class Claim {
public:
    // Claims the invoice (number in nine digits) for the purpose; Void claims the series' voidings.
    Claim(const std::string& series, const std::string& number, ClaimPurpose purpose);
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    bool held() const { return held_; }
    // The claim was left by a program that ended: its requests are to be settled first.
    bool tookOver() const { return tookOver_; }
    // Refused: why, in the user's words ("A NF 000000123 está sendo transmitida pela estação …;
    // nada foi enviado desta estação.", or the database's failure).
    std::string refusal() const;
    const std::string& holder() const { return holder_; }
    void release();

private:
    std::string series_, number_, token_, holder_;
    ClaimPurpose purpose_, holderPurpose_;
    bool held_ = false, tookOver_ = false, failed_ = false;
};

// The moments a request passes that a test can stop it at: recorded (on file, not yet sent) and
// answered (the answer in hand, not yet stored), in their order.
inline constexpr const char kStepRecorded[] = "recorded";
inline constexpr const char kStepAnswered[] = "answered";
inline constexpr const char* kRequestSteps[] = {kStepRecorded, kStepAnswered};
// Called with each step a request passes; empty: none.
void setRequestStepHook(std::function<void(const std::string& step)> hook);
void requestStep(const char* step);

// An event the authority holds for an NF-e, as its protocol query lists it (procEventoNFe).
struct RegisteredEvent {
    std::string type;          // tpEvento ("110111", "110110")
    int sequence = 0;
    std::string status, reason, protocol, registeredAt;   // of its registration (retEvento)
    std::string text;          // the letter's xCorrecao, or the cancellation's xJust
    std::string sentAt;        // the event's dhEvento
    std::string xml;           // the procEventoNFe as the authority gave it
};
// The registered events of the key in an answer of the protocol query.
std::vector<RegisteredEvent> registeredEvents(const std::string& answer, const std::string& key);
// The key a duplicate answer (539) names as the one the authority holds for the number; empty when none.
std::string keyNamedByDuplicate(const std::string& message);

}  // namespace velq::nfe
