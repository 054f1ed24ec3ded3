#include "core/orbit/ElementSet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace kavetra::orbit {

namespace {

// Columns 1 to 68 hold the fields and column 69 the checksum digit.
constexpr std::size_t kLineLength = 69;

// Cuts blanks from both ends. It is used on field contents, and on whole lines to judge emptiness
// or names, but never on a line whose columns are still to be read.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the fields of one line and keeps the first problem met, worded with the line's place.
class LineFields {
public:
    // fileLine 0 means the lines came without a file, and place() then names only the line of the
    // set.
    LineFields(std::string_view line, int lineOfSet, int fileLine)
        : m_line(line), m_lineOfSet(lineOfSet), m_fileLine(fileLine) {}

    const std::string& error() const { return m_error; }
    bool failed() const { return !m_error.empty(); }

    // Only the first failure is kept, prefixed with the line's place, so the message names the
    // earliest bad field in reading order.
    void fail(const std::string& what) {
        if (m_error.empty()) {
            m_error = place() + ": " + what;
        }
    }

    std::string_view field(std::size_t first, std::size_t end) const {
        return m_line.substr(first, end - first);
    }

    // A decimal number such as " 51.6416", "-.00002182" or "+.00001234".
    double decimal(std::size_t first, std::size_t end, const char* name) {
        std::string_view text = trimmed(field(first, end));
        std::string_view digits = text;
        // std::from_chars does not accept a leading plus, so it is dropped here; the character
        // check also keeps out letters, which rejects exponents such as "1e5".
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
        }
        const bool allowed = !digits.empty() &&
                             std::all_of(digits.begin(), digits.end(),
                                         [](char c) { return isDigit(c) || c == '.' || c == '-'; });
        double value = 0;
        if (allowed) {
            const auto [end_, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // The whole text must be consumed: "1.2.3" passes the character check, but from_chars
            // stops at the second point, so it fails.
            if (ec == std::errc() && end_ == digits.data() + digits.size()) {
                return value;
            }
        }
        fail(std::string(name) + " \"" + std::string(field(first, end)) + "\" is not a number");
        return 0;
    }

    // Digits only (leading spaces allowed, an empty field is 0 when `emptyIsZero`).
    long whole(std::size_t first, std::size_t end, const char* name, bool emptyIsZero = false) {
        const std::string_view text = trimmed(field(first, end));
        // Only the element set number and the revolution number are read with a blank field
        // allowed.
        if (text.empty() && emptyIsZero) {
            return 0;
        }
        long value = 0;
        // from_chars also reports digits that overflow a long, and that ends in the same failure.
        const bool digitsOnly = !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
        if (digitsOnly) {
            const auto [end_, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec == std::errc() && end_ == text.data() + text.size()) {
                return value;
            }
        }
        fail(std::string(name) + " \"" + std::string(field(first, end)) +
             "\" is not a whole number");
        return 0;
    }

    // A number with an assumed point before its digits and a power of ten: " 12345-3" is
    // 0.12345e-3. The mantissa's leading blanks are zeros.
    double withExponent(std::size_t first, std::size_t end, const char* name) {
        const std::string_view text = field(first, end);
        // sign, five digits, sign of the exponent, exponent
        bool good = text.size() == 8;
        double mantissa = 0;
        int exponent = 0;
        double sign = 1;
        if (good) {
            const char s = text[0];
            good = s == ' ' || s == '+' || s == '-';
            sign = s == '-' ? -1.0 : 1.0;
            bool seenDigit = false;
            long digits = 0;
            // Blanks may lead the five mantissa digits, but a blank after a digit makes the field
            // bad: "    45-3" reads as 0.00045e-3, while " 12 45-3" fails. An all-blank mantissa
            // is 0.
            for (std::size_t i = 1; i < 6 && good; ++i) {
                const char c = text[i];
                if (isDigit(c)) {
                    seenDigit = true;
                    digits = digits * 10 + (c - '0');
                } else if (c != ' ' || seenDigit) {
                    good = false;
                }
            }
            // The five digits sit after an assumed point, so 12345 becomes 0.12345.
            mantissa = static_cast<double>(digits) / 100000.0;
            const char es = text[6];
            good = good && (es == ' ' || es == '+' || es == '-') && isDigit(text[7]);
            if (good) {
                // The exponent is a single digit, so " 12345-3" is 0.12345e-3 = 1.2345e-4 and
                // "-11606-4" is -1.1606e-5.
                exponent = (text[7] - '0') * (es == '-' ? -1 : 1);
            }
        }
        if (!good) {
            fail(std::string(name) + " \"" + std::string(text) +
                 "\" is not a number with a power of ten (such as \" 12345-3\")");
            return 0;
        }
        return sign * mantissa * std::pow(10.0, exponent);
    }

    void expectSpace(std::size_t index) {
        // index is zero-based, but the message counts columns from 1.
        if (m_line[index] != ' ') {
            fail("column " + std::to_string(index + 1) + " is \"" + std::string(1, m_line[index]) +
                 "\" where a space separates the fields");
        }
    }

    void range(double value, double low, double high, const char* name, std::size_t first,
               std::size_t end, const char* bounds) {
        // Judged only while the line has no error, so a field that could not be read is reported
        // as unreadable and not as out of range. The negated test also rejects NaN.
        if (!failed() && !(value >= low && value <= high)) {
            fail(std::string(name) + " \"" + std::string(trimmed(field(first, end))) +
                 "\" is out of range (" + bounds + ")");
        }
    }

private:
    std::string place() const {
        std::string text = "line " + std::to_string(m_lineOfSet) + " of the element set";
        if (m_fileLine > 0) {
            text = "line " + std::to_string(m_fileLine) + " (line " + std::to_string(m_lineOfSet) +
                   " of its element set)";
        }
        return text;
    }

    std::string_view m_line;
    int m_lineOfSet;
    int m_fileLine;
    std::string m_error;
};

// The lines' own check: the digits of columns 1 to 68 added up, a minus sign counting one.
int checksum(std::string_view line) {
    int sum = 0;
    // i + 1 < 69 stops at index 67, leaving out the checksum digit itself.
    for (std::size_t i = 0; i + 1 < kLineLength; ++i) {
        if (isDigit(line[i])) {
            sum += line[i] - '0';
        } else if (line[i] == '-') {
            // A minus counts 1, and every other character, '+' included, counts 0: the digits 2
            // and 5 with one minus add up to 8.
            sum += 1;
        }
    }
    return sum % 10;
}

// Whole-line checks shared by both lines: length, line number, checksum.
bool checkLine(LineFields& fields, std::string_view line, char number) {
    // The length check comes first, so the indexes 0 and 68 used below lie inside the line.
    if (line.size() != kLineLength) {
        fields.fail("it is " + std::to_string(line.size()) + " characters long, not " +
                    std::to_string(kLineLength));
        return false;
    }
    if (line[0] != number) {
        fields.fail(std::string("it starts with \"") + line[0] + "\", not \"" + number + "\"");
        return false;
    }
    if (!isDigit(line[68])) {
        fields.fail(std::string("checksum \"") + line[68] + "\" is not a digit");
        return false;
    }
    const int sum = checksum(line);
    if (sum != line[68] - '0') {
        fields.fail("checksum is " + std::string(1, line[68]) + " but the line adds up to " +
                    std::to_string(sum));
        return false;
    }
    return true;
}

// 00:00 UTC of January 1st of `year` as a Julian day (valid 1901 to 2099, as the two-digit
// years are).
double januaryFirstJulianDay(int year) {
    // Day 1 of the year at 00:00 UTC. For year 2000: 367·2000 − 3500 + 31 + 1721013.5 = 2451544.5.
    return 367.0 * year - std::floor(7.0 * year / 4.0) + 30.0 + 1.0 + 1721013.5;
}

// Only the end is cut, because the fields sit at fixed columns and any leading character must
// stay. Trailing blanks go too, so a line padded past column 69 can still pass the length check.
std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

bool looksLikeLine(std::string_view line, char number) {
    return line.size() >= 2 && line[0] == number && line[1] == ' ';
}

// catalogueNumber is set when the bad lines still show a readable number, so findElementSet can
// say why the set it was asked for failed.
struct Problem {
    std::optional<std::uint32_t> catalogueNumber;
    std::string text;
};

struct ReadSets {
    std::vector<ElementSet> sets;
    std::vector<Problem> problems;
};

ReadSets readAll(std::string_view text) {
    // The views point into text, which must outlive them. A last line without a newline is kept,
    // and a text ending in a newline adds no empty line: "a\n" gives just "a".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(withoutLineEnd(text.substr(0, end)));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    ReadSets result;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        // File lines count from 1 in the messages.
        const int fileLine = static_cast<int>(i) + 1;
        if (trimmed(line).empty()) {
            ++i;
            continue;
        }
        if (looksLikeLine(line, '1')) {
            if (i + 1 >= lines.size() || !looksLikeLine(lines[i + 1], '2')) {
                result.problems.push_back(
                    {parseCatalogueNumber(line.substr(2, 5)),
                     "line " + std::to_string(fileLine) +
                         ": line 1 of an element set without its line 2 after it"});
                ++i;
                continue;
            }
            std::string_view name;
            if (i > 0 && !trimmed(lines[i - 1]).empty() && !looksLikeLine(lines[i - 1], '1') &&
                !looksLikeLine(lines[i - 1], '2')) {
                name = trimmed(lines[i - 1]);
                // The three-line form may prefix the name with "0 ": "0 SAT A" becomes "SAT A".
                if (name.size() >= 2 && name[0] == '0' && name[1] == ' ') {
                    name = trimmed(name.substr(2));
                }
            }
            ElementSetRead read = parseElementSet(line, lines[i + 1], name, fileLine);
            if (read.ok()) {
                result.sets.push_back(std::move(*read.set));
            } else {
                result.problems.push_back({parseCatalogueNumber(line.substr(2, 5)), read.error});
            }
            // Both lines are used up whether or not the pair parsed.
            i += 2;
            continue;
        }
        // A name line belongs to the line 1 right after it; anything else is not ours.
        const bool nameLine = i + 1 < lines.size() && looksLikeLine(lines[i + 1], '1');
        if (!nameLine) {
            // Only the first 40 characters of the stray line go into the message.
            std::string shown(trimmed(line).substr(0, 40));
            result.problems.push_back({std::nullopt, "line " + std::to_string(fileLine) + ": \"" +
                                                         shown +
                                                         "\" is not part of an element set"});
        }
        ++i;
    }
    return result;
}

} // namespace

double ElementSet::epochUnixSeconds() const {
    // 2440587.5 is the Julian day at the Unix epoch. The whole day and the fraction are scaled
    // separately and added last.
    return (epochJulianDay - 2440587.5) * 86400.0 + epochJulianFraction * 86400.0;
}

std::optional<std::uint32_t> parseCatalogueNumber(std::string_view field) {
    if (field.size() != 5) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::size_t first = 0;
    const char lead = field[0];
    if (lead >= 'A' && lead <= 'Z' && lead != 'I' && lead != 'O') {
        int letter = lead - 'A' + 10;
        if (lead > 'I') {
            --letter;
        }
        if (lead > 'O') {
            --letter;
        }
        value = static_cast<std::uint32_t>(letter);
        first = 1;
    }
    bool seenDigit = false;
    for (std::size_t i = first; i < field.size(); ++i) {
        const char c = field[i];
        if (isDigit(c)) {
            seenDigit = true;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        } else if (c == ' ' && !seenDigit && first == 0) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    // An all-blank field is not a number.
    if (!seenDigit) {
        return std::nullopt;
    }
    return value;
}

ElementSetRead parseElementSet(std::string_view line1, std::string_view line2,
                               std::string_view name, int firstLine) {
    line1 = withoutLineEnd(line1);
    line2 = withoutLineEnd(line2);
    LineFields first(line1, 1, firstLine);
    LineFields second(line2, 2, firstLine > 0 ? firstLine + 1 : 0);
    if (!checkLine(first, line1, '1')) {
        return {std::nullopt, first.error()};
    }
    if (!checkLine(second, line2, '2')) {
        return {std::nullopt, second.error()};
    }
    // Zero-based indexes of the blanks between fields, matching the field reads below.
    for (const std::size_t column : {1, 8, 17, 32, 43, 52, 61, 63}) {
        first.expectSpace(column);
    }
    for (const std::size_t column : {1, 7, 16, 25, 33, 42, 51}) {
        second.expectSpace(column);
    }
    if (first.failed()) {
        return {std::nullopt, first.error()};
    }
    if (second.failed()) {
        return {std::nullopt, second.error()};
    }

    ElementSet set;
    set.name = std::string(name);
    // Both lines carry the catalogue number in columns 3 to 7, and both must read and agree.
    const auto number1 = parseCatalogueNumber(line1.substr(2, 5));
    const auto number2 = parseCatalogueNumber(line2.substr(2, 5));
    if (!number1) {
        first.fail("catalogue number \"" + std::string(line1.substr(2, 5)) + "\" is not a number");
        return {std::nullopt, first.error()};
    }
    if (!number2) {
        second.fail("catalogue number \"" + std::string(line2.substr(2, 5)) + "\" is not a number");
        return {std::nullopt, second.error()};
    }
    if (*number1 != *number2) {
        second.fail("catalogue number " + std::to_string(*number2) + " differs from line 1's " +
                    std::to_string(*number1));
        return {std::nullopt, second.error()};
    }
    set.catalogueNumber = *number1;
    set.classification = line1[7];
    set.internationalDesignator = std::string(trimmed(first.field(9, 17)));

    const long year = first.whole(18, 20, "epoch year");
    set.epochDay = first.decimal(20, 32, "epoch day");
    // Day 1.0 is January 1st at 00:00, so fractions of day 366 still fit under the bound of 367.
    first.range(set.epochDay, 1.0, 367.0, "epoch day", 20, 32, "1 to 366.99999999");
    set.meanMotionDot = first.decimal(33, 43, "first derivative of the mean motion");
    set.meanMotionDotDot = first.withExponent(44, 52, "second derivative of the mean motion");
    set.bstar = first.withExponent(53, 61, "drag term (B*)");
    set.elementSetNumber = static_cast<int>(first.whole(64, 68, "element set number", true));
    if (first.failed()) {
        return {std::nullopt, first.error()};
    }
    // Two-digit years 57 to 99 are 1957 to 1999, and 00 to 56 are 2000 to 2056.
    set.epochYear = static_cast<int>(year < 57 ? 2000 + year : 1900 + year);
    const double wholeDay = std::floor(set.epochDay);
    // The day's number minus one is added to January 1st: epoch day 32.75 of 2000 gives 2451544.5
    // + 31 = 2451575.5 and a fraction of 0.75.
    set.epochJulianDay = januaryFirstJulianDay(set.epochYear) + wholeDay - 1.0;
    set.epochJulianFraction = set.epochDay - wholeDay;

    set.inclination = second.decimal(8, 16, "inclination");
    second.range(set.inclination, 0.0, 180.0, "inclination", 8, 16, "0 to 180 degrees");
    set.rightAscension = second.decimal(17, 25, "right ascension of the ascending node");
    second.range(set.rightAscension, 0.0, 360.0, "right ascension of the ascending node", 17, 25,
                 "0 to 360 degrees");
    // This runs before whole(), so a field like ".000670" gets this clearer message; fail keeps
    // it, because it is the first.
    if (second.field(26, 33).find('.') != std::string_view::npos) {
        second.fail("eccentricity \"" + std::string(second.field(26, 33)) +
                    "\" has a point: the field is seven digits after an assumed \"0.\"");
    }
    const long eccentricityDigits = second.whole(26, 33, "eccentricity");
    // Leading blanks trim the field to fewer than seven digits, so " 006703" is rejected, while
    // "0006703" gives 6703·1e-7 = 0.0006703.
    if (!second.failed() && trimmed(second.field(26, 33)).size() != 7) {
        second.fail("eccentricity \"" + std::string(second.field(26, 33)) +
                    "\" is not seven digits");
    }
    set.eccentricity = static_cast<double>(eccentricityDigits) * 1e-7;
    set.argumentOfPerigee = second.decimal(34, 42, "argument of perigee");
    second.range(set.argumentOfPerigee, 0.0, 360.0, "argument of perigee", 34, 42,
                 "0 to 360 degrees");
    set.meanAnomaly = second.decimal(43, 51, "mean anomaly");
    second.range(set.meanAnomaly, 0.0, 360.0, "mean anomaly", 43, 51, "0 to 360 degrees");
    // Mean motion takes columns 53 to 63, and the revolution number takes 64 to 68, just before
    // the checksum.
    set.meanMotion = second.decimal(52, 63, "mean motion");
    // Zero is refused as well as negative values.
    if (!second.failed() && !(set.meanMotion > 0.0)) {
        second.fail("mean motion \"" + std::string(trimmed(second.field(52, 63))) +
                    "\" is not above 0 revolutions per day");
    }
    set.revolutionNumber = static_cast<int>(second.whole(63, 68, "revolution number", true));
    if (second.failed()) {
        return {std::nullopt, second.error()};
    }
    return {std::move(set), {}};
}

ElementFile readElementSets(std::string_view text) {
    ReadSets read = readAll(text);
    ElementFile file;
    file.sets = std::move(read.sets);
    // Only the text of each problem is kept here; the catalogue numbers matter only to
    // findElementSet.
    for (Problem& problem : read.problems) {
        file.problems.push_back(std::move(problem.text));
    }
    return file;
}

ElementSetRead findElementSet(std::string_view text, std::uint32_t catalogueNumber) {
    ReadSets read = readAll(text);
    const ElementSet* newest = nullptr;
    // When a number appears in several good sets, the one with the latest epoch is chosen; on
    // equal epochs the first one read stays.
    for (const ElementSet& set : read.sets) {
        if (set.catalogueNumber == catalogueNumber &&
            (newest == nullptr || set.epochUnixSeconds() > newest->epochUnixSeconds())) {
            newest = &set;
        }
    }
    if (newest != nullptr) {
        return {*newest, {}};
    }
    // With no good set of that number, the first problem carrying the number explains why.
    for (const Problem& problem : read.problems) {
        if (problem.catalogueNumber == catalogueNumber) {
            return {std::nullopt, problem.text};
        }
    }
    const std::string wanted =
        "no element set for catalogue number " + std::to_string(catalogueNumber);
    // If the text held no good set at all, the first problem, when there is one, is appended.
    if (read.sets.empty()) {
        std::string error = wanted + ": the text holds no element set";
        if (!read.problems.empty()) {
            error += " (" + read.problems.front().text + ")";
        }
        return {std::nullopt, error};
    }
    std::string held;
    // At most five numbers are named: with seven sets the message ends "(the text has 1, 2, 3, 4,
    // 5 and 2 more)".
    const std::size_t shown = std::min<std::size_t>(read.sets.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        held += (i > 0 ? ", " : "") + std::to_string(read.sets[i].catalogueNumber);
    }
    if (read.sets.size() > shown) {
        held += " and " + std::to_string(read.sets.size() - shown) + " more";
    }
    return {std::nullopt, wanted + " (the text has " + held + ")"};
}

} // namespace kavetra::orbit
