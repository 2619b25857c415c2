#pragma once

namespace toolkit {

enum class EntryKind { folder, file, other };

// What an entry of a folder is, by the type the folder gives it (d_type) and,
// where that says nothing or is a link, by a look at it. Links count as what
// they point to; a broken link, a link loop, a device, a pipe or a socket is
// "other".
EntryKind kindOf(int folderDescriptor, unsigned char type, const char* name);

bool isDotOrDotDot(const char* name);

} // namespace toolkit
