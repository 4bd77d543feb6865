#include "SysUtils.h"

#include "Exceptions.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <system_error>

QChar DecimalSeparator = QLatin1Char('.');

QString Trim(const QString& s)
{
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && s.at(first).unicode() <= 32)
        ++first;
    while (last > first && s.at(last - 1).unicode() <= 32)
        --last;
    return s.mid(first, last - first);
}

QString UpperCase(const QString& s)
{
    QString result = s;
    for (QChar& c : result) {
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return result;
}

QString ExtractFilePath(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileExt(const QString& path)
{
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < nameStart)
        return QString();
    return path.mid(dot);
}

void InitDecimalSeparator()
{
    // A private locale object built from the environment (LC_ALL, LC_NUMERIC,
    // LANG): the process's own locale stays as it is, so Qt and the
    // locale-independent number parsing are not affected.
    QChar separator = QLatin1Char('.');
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "", locale_t(nullptr));
    if (loc == locale_t(nullptr)) {
        // The user's locale as a whole may be unusable while its numeric
        // part alone is fine.
        loc = newlocale(LC_NUMERIC_MASK, "", locale_t(nullptr));
    }
    if (loc != locale_t(nullptr)) {
        const char* radix = nl_langinfo_l(RADIXCHAR, loc);
        const size_t len = radix ? std::strlen(radix) : 0;
        if (len > 0) {
            // The radix text is in the locale's own character set: decode it
            // with that locale for this thread only, then switch back.
            const locale_t previous = uselocale(loc);
            std::mbstate_t state{};
            wchar_t wc = 0;
            const size_t used = std::mbrtowc(&wc, radix, len, &state);
            uselocale(previous);
            if (used == len && wc > 0 && static_cast<unsigned long>(wc) <= 0xFFFF
                && !QChar::isSurrogate(static_cast<char32_t>(wc)))
                separator = QChar(static_cast<char16_t>(wc));
        }
        freelocale(loc);
    }
    DecimalSeparator = separator;
}

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

[[noreturn]] void invalidFloat(const QString& s)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
}

[[noreturn]] void invalidInteger(const QString& s)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
}

// Skips the spaces at the start and one optional sign; true for '-'.
bool skipSpacesAndSign(const QString& s, qsizetype& i)
{
    while (i < s.size() && s.at(i) == QLatin1Char(' '))
        ++i;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        return s.at(i++) == QLatin1Char('-');
    return false;
}

} // namespace

double StrToFloat(const QString& s)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    const bool negative = skipSpacesAndSign(s, i);

    // M: every digit of the integer part and the fraction; D: the number of
    // fraction digits.
    std::string mantissa;
    long long fractionDigits = 0;
    bool sawDigitOrSeparator = false;
    while (i < n && isDigit(s.at(i))) {
        mantissa.push_back(static_cast<char>(s.at(i).unicode()));
        sawDigitOrSeparator = true;
        ++i;
    }
    if (i < n && s.at(i) == DecimalSeparator) {
        sawDigitOrSeparator = true;
        ++i;
        while (i < n && isDigit(s.at(i))) {
            mantissa.push_back(static_cast<char>(s.at(i).unicode()));
            ++fractionDigits;
            ++i;
        }
    }
    if (!sawDigitOrSeparator)
        invalidFloat(s);

    // X: 'E' or 'e', an optional sign, digits; no digits means 0.
    long long exponent = 0;
    if (i < n && (s.at(i) == QLatin1Char('E') || s.at(i) == QLatin1Char('e'))) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
            negativeExponent = s.at(i) == QLatin1Char('-');
            ++i;
        }
        // Digits are taken while the exponent so far is below 500; a digit
        // after the one that reaches 500 is a stray character.
        while (i < n && isDigit(s.at(i)) && exponent < 500) {
            exponent = exponent * 10 + (s.at(i).unicode() - '0');
            ++i;
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    while (i < n && s.at(i) == QLatin1Char(' '))
        ++i;
    if (i != n)
        invalidFloat(s);

    // Normalise to significant digits times a power of ten, so that the
    // correctly rounding conversion gets a short, bounded exponent.
    const size_t firstSignificant = mantissa.find_first_not_of('0');
    if (firstSignificant == std::string::npos)
        return negative ? -0.0 : 0.0;
    const size_t lastSignificant = mantissa.find_last_not_of('0');
    const std::string significant =
        mantissa.substr(firstSignificant, lastSignificant - firstSignificant + 1);
    const long long scale = exponent - fractionDigits
        + static_cast<long long>(mantissa.size() - 1 - lastSignificant);
    // The value lies in [10^(magnitude - 1), 10^magnitude).
    const long long magnitude = scale + static_cast<long long>(significant.size());

    double value = 0.0;
    if (magnitude > 310) {
        throw EOverflow(QStringLiteral("Floating point overflow"));
    } else if (magnitude >= -330) {
        const std::string text = significant + 'e' + std::to_string(scale);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc::result_out_of_range) {
            if (magnitude > 0)
                throw EOverflow(QStringLiteral("Floating point overflow"));
            value = 0.0; // below the smallest double: rounds to zero
        } else if (ec != std::errc() || end != text.data() + text.size()) {
            invalidFloat(s); // cannot happen: the text was built above
        }
        if (std::isinf(value))
            throw EOverflow(QStringLiteral("Floating point overflow"));
    }
    return negative ? -value : value;
}

int32_t StrToInt(const QString& s)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    const bool negative = skipSpacesAndSign(s, i);
    if (i >= n)
        invalidInteger(s);

    bool hex = false;
    if (s.at(i) == QLatin1Char('$') || s.at(i) == QLatin1Char('x') || s.at(i) == QLatin1Char('X')) {
        hex = true;
        ++i;
    } else if (s.at(i) == QLatin1Char('0') && i + 1 < n
               && (s.at(i + 1) == QLatin1Char('x') || s.at(i + 1) == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        invalidInteger(s); // a sign or a prefix without digits

    if (hex) {
        // Leading zeros are free; at most 32 significant bits, read as a
        // two's complement number.
        uint32_t bits = 0;
        for (; i < n; ++i) {
            const int digit = hexValue(s.at(i));
            if (digit < 0 || (bits >> 28) != 0)
                invalidInteger(s);
            bits = (bits << 4) | static_cast<uint32_t>(digit);
        }
        if (negative)
            bits = 0u - bits;
        return static_cast<int32_t>(bits);
    }

    // Decimal: checked against the signed 32-bit range with its sign.
    const int64_t limit = negative ? int64_t(1) << 31 : (int64_t(1) << 31) - 1;
    int64_t value = 0;
    for (; i < n; ++i) {
        if (!isDigit(s.at(i)))
            invalidInteger(s);
        value = value * 10 + (s.at(i).unicode() - '0');
        if (value > limit)
            invalidInteger(s);
    }
    return static_cast<int32_t>(negative ? -value : value);
}

namespace {

// Windows-1252 at 0x80..0x9F; the five bytes it leaves undefined keep
// their own code (U+0081, U+008D, U+008F, U+0090, U+009D).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t cp1252(unsigned char b)
{
    return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
}

} // namespace

QByteArray EncodeWindows1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes.append(char(c));
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == c)
                found = i;
        if (found < 0)
            return {};
        bytes.append(char(0x80 + found));
    }
    // Bytes that happen to form UTF-8 would be read back as other text.
    if (DecodeAnsi(bytes) != text)
        return {};
    return bytes;
}

namespace {

// Length of the well-formed UTF-8 sequence at p (at most avail bytes), with
// its code point; 0 when the bytes there do not form one (overlong forms,
// surrogates and code points above U+10FFFF are not well formed).
int utf8Sequence(const unsigned char* p, qsizetype avail, char32_t& cp)
{
    const unsigned char b0 = p[0];
    int len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    if (avail < len)
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

qsizetype AnsiCharLength(const QByteArray& bytes, qsizetype i)
{
    if (i < 0 || i >= bytes.size())
        return 0;
    char32_t cp = 0;
    const int len = utf8Sequence(reinterpret_cast<const unsigned char*>(bytes.constData()) + i, bytes.size() - i, cp);
    return len == 0 ? 1 : len;
}

QString DecodeAnsi(const QByteArray& bytes)
{
    QString result;
    result.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        char32_t cp = 0;
        const int len = utf8Sequence(p + i, n - i, cp);
        if (len == 0) {
            result.append(QChar(cp1252(p[i])));
            ++i;
        } else {
            if (QChar::requiresSurrogates(cp)) {
                result.append(QChar(QChar::highSurrogate(cp)));
                result.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                result.append(QChar(static_cast<char16_t>(cp)));
            }
            i += len;
        }
    }
    return result;
}
