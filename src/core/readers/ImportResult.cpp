#include "core/readers/ImportResult.h"

#include "core/io/ByteSource.h"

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
    if (source.bytesRead() == 0) {
        *this = cannotOpen(source.name(), source.failure());
        return;
    }
    status = ImportStatus::ReadError;
    reason = source.failure();
    message = "Cannot read ";
    message += source.name();
    message += " to its end: ";
    message += source.failure();
}

} // namespace kavetra
