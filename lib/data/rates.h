#pragma once
// Exchange rates cut out of a public web page: the page is fetched over HTTPS from the address
// in the installation setting "exchange/url", and each figure is read at a fixed place after its
// section's marker. The page is never parsed as HTML and nothing of it is run.
#include <string>

#include "platform/date.h"
#include "platform/value.h"

// The page body; empty text when it was not read (not an https:// address, no connection, an
// answer other than 200, a time-out, or more than 2 MiB). Connect time-out 20 s; the whole request
// is bounded by "network/timeout".
std::string ZTREADPAGE(const std::string& address);
constexpr size_t kRatePageMaxBytes = 2u << 20;

// The figures of a page: 0 when a marker is missing or the figure is no rate (not a positive
// number from 0.0001 to below 100).
double PEGADOLARCOMERCIALCOMPRA(const std::string& page);
double PEGADOLARCOMERCIALVENDA(const std::string& page);
double PEGADOLARPARALELOCOMPRA(const std::string& page);
double PEGADOLARPARALELOVENDA(const std::string& page);
double PEGAEURODOLARCOMPRA(const std::string& page);
double PEGAEURODOLARVENDA(const std::string& page);
double PEGAEUROREAISCOMPRA(const std::string& page);
double PEGAEUROREAISVENDA(const std::string& page);
// Date and time ("hh:mm m") of the page's last update; empty when the marker is missing.
velq::Date PEGADATA(const std::string& page);
std::string PEGAHORA(const std::string& page);

// Fetches the page of "exchange/url", shows the rates in the memo viewer and returns the list:
// commercial dollar buying and selling, parallel dollar, euro in dollars, euro in reais (each
// buying then selling), the update date and time.
velq::Value ZTSHOWMOEDAS();
// The text ZTSHOWMOEDAS shows for a rate list and the page address.
std::string ratesText(const velq::Value& rates, const std::string& address);
