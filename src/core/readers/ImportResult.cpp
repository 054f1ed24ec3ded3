/*
 * Builds the failure results of an import: a file that cannot be opened, and a byte source's
 * failure taken over.
 */
#include "core/readers/ImportResult.h"

#include "core/io/ByteSource.h"
#include "core/io/SystemError.h"

namespace kavetra {

ImportResult ImportResult::cannotOpen(std::string_view name, std::string_view reason) {
    ImportResult result;
    result.status = ImportStatus::CannotOpen;
    result.reason = reason;
    result.message = "Cannot open ";
    result.message += name;
    result.message += ": ";
    result.message += reason;
    return result;
}

void ImportResult::noteFailureOf(const ByteSource& source) {
    if (!source.failed()) {
        return;
    }
    // No byte read means not opened: the whole result, counts included, becomes cannotOpen;
    // otherwise ReadError keeps the counts of what was read.
    if (source.bytesRead() == 0) {
        *this = cannotOpen(source.name(), systemErrorText(source.error()));
        return;
    }
    status = ImportStatus::ReadError;
    reason = systemErrorText(source.error());
    message = "Cannot read ";
    message += source.name();
    message += " to its end: ";
    message += reason;
}

} // namespace kavetra
