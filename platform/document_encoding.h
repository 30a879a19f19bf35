#pragma once
// How a document's bytes are read: as stored (Shift-JIS), converted from UTF-8, or decided by
// the document's first non-ASCII bytes. The user chooses it; the host's file service applies
// it to every document it opens.

namespace rumo::platform {

enum class DocumentEncoding { Auto, ShiftJis, Utf8 };

}  // namespace rumo::platform
