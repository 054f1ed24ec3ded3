#include "core/config/UrlText.h"

namespace kavetra {

std::string urlForMessages(std::string_view url) {
    std::string text;
    const size_t scheme = url.find("://");
    // Without "://" the whole text is read as authority and path.
    const size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    text.append(url.substr(0, authorityStart));
    std::string_view rest = url.substr(authorityStart);
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view path = rest.substr(authorityEnd);
    // The last "@" ends the user part: a password may itself hold one.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        text.append(user.substr(0, user.find(':')));
        text.push_back('@');
        authority.remove_prefix(at + 1);
    }
    text.append(authority);
    const size_t query = path.find_first_of("?#");
    text.append(path.substr(0, query));
    if (query != std::string_view::npos && path[query] == '?') {
        text.append("?...");
    }
    return text;
}

} // namespace kavetra
