#pragma once
// What the NF-e layout lets a document from outside hold, for the one parse of platform/xml.h:
// each text field at most its layout's characters, the lists the layout counts at most their
// counts, no more bytes than any NF-e has. A DANFE file, a document a user picks and the answers
// of the web services are read under them.
#include <cstddef>
#include <string>

#include "platform/xml.h"

namespace velq::nfe {

// The largest document read: an NF-e of 990 items with every text at its longest stays well below.
constexpr std::size_t kMaxDocumentBytes = 32u << 20;

// An NF-e, a signed NF-e or its distribution file nfeProc: at most one NF-e of at most 990 items,
// the remark (infCpl) at most 5 000 characters, an item's additional data (infAdProd) 500, its
// description 120, and every other field of the layout its own length.
const velq::xml::Layout& documentLayout();

// An answer of a web service or its SOAP fault: no more than the answer limit of the settings
// (network/max_answer_kb), its texts within it (an answer may carry another as text).
velq::xml::Layout answerLayout();

// A refusal of the one parse as the sentence of a message: the reason with a capital letter, the
// line when known, and a full stop.
std::string refusalSentence(const velq::xml::Refusal& refusal);

}  // namespace velq::nfe
