#pragma once

// Percent escapes that make a text a legal URL string.
//
// Each character that may not stand in a URL becomes, for each byte of its UTF-8 form, "%"
// and two upper-case hexadecimal digits. What may stand in a URL (RFC 2396) stays as it is:
// letters, digits, the marks - _ . ! ~ * ' ( ), the reserved characters ; / ? : @ & = + $ ,
// and "#". Everything else is escaped: controls, space, " % < > [ \ ] ^ ` { | }, DEL and
// every character beyond ASCII. The escaping is not idempotent: "%" itself is escaped.
//   "/a b" => "/a%20b"     "\xC3\xA9" (U+00E9) => "%C3%A9"
//
// Works on the text alone. Thread-safe.

#include "PlatformString.h"

namespace qnl::platform {

PlatformString addingPercentEscapes(const PlatformString& text);

} // namespace qnl::platform
