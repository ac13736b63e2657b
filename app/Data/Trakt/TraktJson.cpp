/*
 * Implements the strict date parser and formatter and the key-name conversions behind the Trakt
 * JSON reader and writer. A Cursor walks the date text left to right, and parseDate chains its
 * steps, refuses any trailing text and converts the local fields to UTC by subtracting the offset.
 * formatDate always writes UTC with three fractional digits.
 */
#include "app/Data/Trakt/TraktJson.h"

#include <cctype>
#include <cstdio>

namespace vezl {

namespace {

using namespace std::chrono;

// Read position over borrowed text: the string_view must outlive the cursor, and a failed digits
// or take leaves the position where it was.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
    }

    // Exactly `count` decimal digits.
    std::optional<int> digits(int count)
    {
        if (m_pos + std::size_t(count) > m_text.size()) return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = m_text[m_pos + std::size_t(i)];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        m_pos += std::size_t(count);
        return value;
    }
    bool take(char c)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }
    std::optional<char> peek() const
    {
        if (m_pos >= m_text.size()) return std::nullopt;
        return m_text[m_pos];
    }
    bool atEnd() const { return m_pos == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// One to nine digits after the point, as milliseconds (cut, not rounded).
std::optional<int> fractionMs(Cursor& in)
{
    int ms = 0;
    int count = 0;
    while (in.peek() && std::isdigit(static_cast<unsigned char>(*in.peek()))) {
        const int digit = *in.digits(1);
        // Only the first three digits count, so ".1239" gives 123, not 124.
        if (count < 3) ms = ms * 10 + digit;
        // A tenth digit fails the whole date instead of being skipped.
        if (++count > 9) return std::nullopt;
    }
    if (count == 0) return std::nullopt;
    // Scales short fractions up to milliseconds: ".5" gives 5, then 50, then 500.
    for (int i = count; i < 3; ++i) ms *= 10;
    return ms;
}

// "Z", or "+HH:MM" / "-HH:MM", as minutes east of UTC.
std::optional<int> offsetMinutes(Cursor& in)
{
    if (in.take('Z')) return 0;
    int sign = 0;
    if (in.take('+'))
        sign = 1;
    else if (in.take('-'))
        sign = -1;
    else
        return std::nullopt;
    const auto h = in.digits(2);
    if (!h || !in.take(':')) return std::nullopt;
    const auto m = in.digits(2);
    // Range checks run after both fields are read, so "+24:00" and "+05:60" are refused.
    if (!m || *h > 23 || *m > 59) return std::nullopt;
    return sign * (*h * 60 + *m);
}

} // namespace

std::optional<TraktTime> TraktJson::parseDate(std::string_view text)
{
    Cursor in(text);
    const auto y = in.digits(4);
    if (!y || !in.take('-')) return std::nullopt;
    const auto mo = in.digits(2);
    if (!mo || !in.take('-')) return std::nullopt;
    const auto d = in.digits(2);
    if (!d || !in.take('T')) return std::nullopt;
    const auto h = in.digits(2);
    if (!h || !in.take(':')) return std::nullopt;
    const auto mi = in.digits(2);
    if (!mi || !in.take(':')) return std::nullopt;
    const auto s = in.digits(2);
    if (!s) return std::nullopt;
    int ms = 0;
    if (in.take('.')) {
        const auto fraction = fractionMs(in);
        if (!fraction) return std::nullopt;
        ms = *fraction;
    }
    const auto offset = offsetMinutes(in);
    if (!offset || !in.atEnd()) return std::nullopt;

    // year_month_day::ok rejects impossible days such as February 30 or February 29 in a common
    // year, and a second of 60 is refused too.
    const year_month_day date{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const auto local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(ms);
    // Subtracting the offset gives UTC: "10:00:00+02:00" is local 10:00 minus 120 minutes, which
    // is 08:00Z.
    return TraktTime(local - minutes(*offset));
}

std::string TraktJson::formatDate(TraktTime time)
{
    // floor, rather than a cast, keeps times before 1970 on the correct day, so the hh_mm_ss
    // remainder is never negative.
    const auto dayPoint = floor<days>(time);
    const year_month_day date(dayPoint);
    const hh_mm_ss<milliseconds> clock(time - dayPoint);
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()), int(clock.subseconds().count()));
    return out;
}

std::string TraktJson::snakeCase(std::string_view fieldName)
{
    std::string out;
    for (const char c : fieldName) {
        // Each ASCII capital becomes an underscore plus its lowercase letter: "watchedAt" gives
        // "watched_at", and a leading capital gives a leading underscore.
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

std::string TraktJson::camelCase(std::string_view key)
{
    std::string out;
    bool upper = false;
    for (const char c : key) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // An underscore is dropped and raises the next letter if that letter is lowercase ASCII:
        // "watched_at" gives "watchedAt", and a trailing underscore vanishes.
        out += (upper && c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        upper = false;
    }
    return out;
}

std::string TraktJson::unparseableDate(std::string_view text) { return "Unparseable Trakt date: " + std::string(text); }

} // namespace vezl
