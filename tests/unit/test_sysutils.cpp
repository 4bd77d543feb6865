// Text and number routines: trimming, case, file name parts, the decimal
// separator and the conversions of configuration values to numbers.
#include "Exceptions.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

// Sets DecimalSeparator for one test and puts the old one back.
class SeparatorScope {
public:
    // Stores the current separator before it is replaced.
    explicit SeparatorScope(QChar c) : saved_(DecimalSeparator) { DecimalSeparator = c; }
    // The destructor also runs when an ASSERT leaves the test early, so later tests always see the
    // saved separator.
    ~SeparatorScope() { DecimalSeparator = saved_; }

private:
    QChar saved_;
};

// Sets (or, with nullptr, removes) one environment variable for a scope.
class EnvScope {
public:
    // The optional tells an unset variable apart from one set to an empty string, so the
    // destructor can restore the exact earlier state.
    EnvScope(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive the scope; every test here
    // passes a string literal.
    const char* name_;
    std::optional<std::string> saved_;
};

// Builds the exact message that StrToFloat's EConvertError must carry, quoting the text unchanged.
QString floatMessage(const QString& s)
{
    return QStringLiteral("'%1' is not a valid floating point value").arg(s);
}

QString intMessage(const QString& s)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(s);
}

} // namespace

// ---------------------------------------------------------------- Trim

TEST(Trim, RemovesCodesUpTo32AtBothEndsOnly)
{
    struct Case {
        QString in;
        QString out;
    };
    // Every code from 0 to 32 is removed, NUL included, but only at the ends. 0x7F and the
    // no-break space 0xA0 are above 32 and stay.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\r\n\x01 x \x1f\x0b", "x"},
        {"  C:/Spool dir  ", "C:/Spool dir"},
        {"a \t b", "a \t b"},                                   // inside stays
        {QString(QChar(0)) + "1000" + QChar(0), "1000"},       // NUL is code 0
        {QString(QChar(0xA0)) + "x" + QChar(0xA0), QString(QChar(0xA0)) + "x" + QChar(0xA0)},
        {QString(QChar(0x7F)) + " ", QString(QChar(0x7F))},    // 127 stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trim(c.in), c.out) << c.in.toStdString();
}

// Only a to z change. Accented letters and the dotless i stay exactly as given.
TEST(Trim, UpperCaseChangesAsciiLettersOnly)
{
    EXPECT_EQ(UpperCase(".car"), ".CAR");
    EXPECT_EQ(UpperCase("aZ09.-_"), "AZ09.-_");
    EXPECT_EQ(UpperCase(QString::fromUtf8("çãé")), QString::fromUtf8("çãé"));
    EXPECT_EQ(UpperCase(QString::fromUtf8("ı")), QString::fromUtf8("ı"));
}

// ---------------------------------------------------------------- FileNameParts

TEST(FileNameParts, PathNameAndExtension)
{
    struct Case {
        QString path, folder, name, ext;
    };
    // The folder runs up to and including the last '/'. The extension starts at the last '.' of
    // the name part and keeps the dot, so a dot inside the folder is ignored and "x." gives ".".
    const Case cases[] = {
        {"/opt/cards/Spooler", "/opt/cards/", "Spooler", ""},
        {"/opt/cards/Spool.new.exe", "/opt/cards/", "Spool.new.exe", ".exe"},
        {"/opt/apps.old/Spooler", "/opt/apps.old/", "Spooler", ""},   // '.' of the folder
        {"card.car", "", "card.car", ".car"},
        {"a.CaR", "", "a.CaR", ".CaR"},
        {"/spool/", "/spool/", "", ""},
        {".car", "", ".car", ".car"},
        {"x.", "", "x.", "."},
        {"", "", "", ""},
        {"dir\\name.txt", "", "dir\\name.txt", ".txt"},                // '\' is no separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
        // For every row the folder and the name joined again give back the whole input.
        EXPECT_EQ(ExtractFilePath(c.path) + ExtractFileName(c.path), c.path);
    }
}

// ---------------------------------------------------------------- DecimalSeparator

TEST(DecimalSeparator, ReadFromTheUsersLocaleWithoutChangingTheProcessLocale)
{
    // Takes a snapshot of the separator and of the process's numeric locale, so the loop can show
    // that InitDecimalSeparator reads the locale without setting it.
    const QChar saved = DecimalSeparator;
    const std::string numericBefore = std::setlocale(LC_NUMERIC, nullptr);
    const std::string pointBefore = std::localeconv()->decimal_point;
    struct Case {
        const char* lcAll;
        char expected;
    };
    const Case cases[] = {
        {"pt_BR.UTF-8", ','},
        {"C", '.'},
        {"C.UTF-8", '.'},
        {"xx_NOWHERE.UTF-8", '.'}, // a locale that cannot be read
    };
    // "xx_NOWHERE.UTF-8" cannot be loaded, and the expected result is then '.'.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lcAll);
        // Declared inside the loop, so LC_ALL is restored at the end of each pass.
        EnvScope lcAll("LC_ALL", c.lcAll);
        // Set to a value that no case expects, so a call that leaves the separator unchanged fails
        // the check below.
        DecimalSeparator = QLatin1Char('?');
        InitDecimalSeparator();
        EXPECT_EQ(DecimalSeparator, QLatin1Char(c.expected));
        // Number texts outside the INI conversions stay locale-independent.
        EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), numericBefore);
        EXPECT_EQ(std::string(std::localeconv()->decimal_point), pointBefore);
        // from_chars ignores the locale. It must still read "12.5" as 12.5 after each locale has
        // been tried.
        double v = 0;
        const char* t = "12.5";
        std::from_chars(t, t + 4, v);
        EXPECT_EQ(v, 12.5);
    }
    {
        // LC_NUMERIC alone decides, as a user who sets only that expects.
        EnvScope lcAll("LC_ALL", nullptr);
        EnvScope lang("LANG", "C.UTF-8");
        EnvScope numeric("LC_NUMERIC", "pt_BR.UTF-8");
        InitDecimalSeparator();
        EXPECT_EQ(DecimalSeparator, QLatin1Char(','));
    }
    // Restored by hand because this test uses no SeparatorScope.
    DecimalSeparator = saved;
}

// ---------------------------------------------------------------- StrToFloat

TEST(StrToFloat, ValidTextsGiveTheirValue)
{
    struct Case {
        char separator;
        QString text;
        double value;
    };
    // The separator alone reads as 0, and an 'E' with no exponent digits counts as exponent 0.
    // Leading zeros in the exponent do not count toward its length, and an exponent far below the
    // double range gives 0, not an error.
    const Case cases[] = {
        {',', "12,5", 12.5},
        {'.', "12.5", 12.5},
        {'.', ".", 0.0},          // the separator alone
        {',', ",", 0.0},
        {'.', "5E", 5.0},         // 'E' without digits: exponent 0
        {'.', "5e+", 5.0},
        {'.', "1e2", 100.0},
        {'.', "+100", 100.0},
        {'.', "-7.25", -7.25},
        {'.', "  3.5  ", 3.5},    // spaces before and after
        {'.', "12.", 12.0},
        {'.', ".5", 0.5},
        {'.', "1E-2", 0.01},
        {'.', "2.5E+1", 25.0},
        {'.', "0000000000000000000000012.50000000000000000000", 12.5},
        {'.', "1E0000000000003", 1000.0}, // leading zeros keep the exponent below 500
        {'.', "1E-500", 0.0},     // too small: 0, no error
        {'.', "2e-324", 0.0},     // below half the smallest double
        {'.', "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {'.', "1.7976931348623157e308", std::numeric_limits<double>::max()},
        {'.', "1E308", 1e308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The separator is set per row, because rows differ in which one they accept.
        SeparatorScope sep{QLatin1Char(c.separator)};
        EXPECT_EQ(StrToFloat(c.text), c.value);
    }
}

TEST(StrToFloat, RoundsCorrectlyToTheNearestDouble)
{
    SeparatorScope sep{QLatin1Char('.')};
    // Each text must give exactly the double the compiler makes of it.
    struct Case {
        QString text;
        double value;
    };
    // 9007199254740993 is 2^53+1, exactly halfway between two doubles, so it must round to the
    // even neighbour 2^53. The 800-digit row shows that digits far beyond a double's precision
    // still give the nearest value.
    const Case cases[] = {
        {"0.1", 0.1},
        {"0.3", 0.3},
        {"12.7", 12.7},
        {"85.7", 85.7},
        {"52.388", 52.388},
        {"11.906", 11.906},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"0.000000000000000000000000000001", 1e-30},
        {"9007199254740993", 9007199254740993.0}, // halfway: ties to even
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        // 800 fraction digits: still the nearest double.
        {"0." + QString(799, QLatin1Char('3')) + "3", 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        // left(40) keeps the trace short for the long rows.
        SCOPED_TRACE(c.text.left(40).toStdString());
        EXPECT_EQ(StrToFloat(c.text), c.value);
    }
}

TEST(StrToFloat, InvalidTextsRaiseConvertErrorWithTheTextAsGiven)
{
    struct Case {
        char separator;
        QString text;
    };
    // Only the current separator is accepted, and leading spaces are the only thing skipped. An
    // exponent longer than three significant digits makes the fourth digit an invalid character
    // instead of a very large or very small value.
    const Case cases[] = {
        {'.', "12,5"},     // the other separator
        {',', "12.5"},
        {'.', ""},
        {'.', "+"},
        {'.', "-"},
        {'.', "- 1"},      // blank after the sign
        {'.', "+-1"},
        {'.', "1.2.3"},    // a second separator
        {'.', "1,000.5"},  // a thousands separator
        {'.', "12mm"},
        {'.', "1 2"},      // blank inside
        {'.', "E5"},       // no digit and no separator before the exponent
        {'.', "1E5000"},   // the exponent's fourth digit is a stray character
        {'.', "1E+5000"},
        {'.', "1E-5000"},
        {'.', "1e2.5"},
        {'.', "0x10"},
        {'.', "inf"},
        {'.', "nan"},
        {'.', "\t1"},      // only spaces are skipped
        {'.', QString::fromUtf8("１２")}, // full-width digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SeparatorScope sep{QLatin1Char(c.separator)};
        // ADD_FAILURE, not FAIL, so the loop goes on to the other rows after a miss.
        try {
            StrToFloat(c.text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), floatMessage(c.text));
        }
    }
}

TEST(StrToFloat, BeyondTheLargestDoubleRaisesOverflow)
{
    SeparatorScope sep{QLatin1Char('.')};
    // The overflow check looks at the final value, not at the exponent alone: "0.0001E313" is
    // 1e309. The 309-digit row is just above the largest double.
    const QString cases[] = {
        "1E500", "-1E500", "1E400", "1.8e308", "1E309", "1E499",
        "1797693134862315807937289714053034150799341327710" + QString(260, QLatin1Char('0')),
        "0.0001E313",
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.left(40).toStdString());
        try {
            StrToFloat(text);
            ADD_FAILURE() << "no error";
        } catch (const EOverflow& e) {
            EXPECT_EQ(e.Message(), "Floating point overflow");
        }
    }
    // Large mantissa and a compensating exponent stay in range.
    EXPECT_EQ(StrToFloat("1" + QString(400, QLatin1Char('0')) + "E-400"), 1.0);
    EXPECT_EQ(StrToFloat("0." + QString(400, QLatin1Char('0')) + "1E401"), 1.0);
}

// ---------------------------------------------------------------- StrToInt

TEST(StrToInt, ValidTextsGiveTheirValue)
{
    struct Case {
        QString text;
        int32_t value;
    };
    // Hex is marked by "$", "x", "X", "0x" or "0X" and is read as 32 bits in two's complement, so
    // $FFFFFFFF is -1. A minus sign negates that result: -$FFFFFFFF gives 1, and -$80000000 stays
    // INT32_MIN.
    const Case cases[] = {
        {"1000", 1000},
        {"+1000", 1000},
        {"$3E8", 1000},
        {"x3E8", 1000},
        {"X3e8", 1000},
        {"0x3E8", 1000},
        {"0X3e8", 1000},
        {"0", 0},
        {"-0", 0},
        {"-1", -1},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"  42", 42},                 // spaces before are skipped
        {"$FFFFFFFF", -1},            // 32 bits, two's complement
        {"$00000000FFFFFFFF", -1},    // leading zeros are free
        {"$80000000", INT32_MIN},
        {"-$80000000", INT32_MIN},
        {"-$1", -1},
        {"-$FFFFFFFF", 1},
        {"$7fffffff", INT32_MAX},
        {"00000000000000000000000001", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
}

TEST(StrToInt, InvalidTextsRaiseConvertErrorWithTheTextAsGiven)
{
    // Decimal text must fit in int32 exactly, so 2147483648 fails. Hex with more than 32
    // significant bits fails even though leading zeros are allowed. Trailing spaces, tabs and NUL
    // are all rejected, unlike leading spaces.
    const QString cases[] = {
        "1000ms", "1,000", "1000 ; x", "1000 ", "2147483648", "-2147483649",
        "99999999999999999999", "", "+", "-", "- 1", "+-1", "--1", "$", "x", "0x", "-$",
        "$1FFFFFFFF", "$100000000", "$G", "1.0", "1e3", "0x-1", "$ 1",
        "\t1", QString::fromUtf8("１"), QString(QChar(0)) + "1",
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), intMessage(text));
        }
    }
}

// ---------------------------------------------------------------- DecodeAnsi

TEST(DecodeAnsi, Utf8WhereValidElseWindows1252)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // Each valid UTF-8 sequence is decoded as UTF-8, and every other byte is read as Windows-1252,
    // even within one text. Overlong, surrogate, out-of-range and cut-short sequences therefore
    // become one character per byte. Bytes that Windows-1252 leaves undefined keep their own code
    // point.
    const Case cases[] = {
        {"", ""},
        {"Plain ASCII 123", "Plain ASCII 123"},
        {"S\xC3\xA3o Jo\xC3\xA3o", QString::fromUtf8("São João")},                 // UTF-8
        {"S\xE3o Jo\xE3o", QString::fromUtf8("São João")},                         // Windows-1252
        {"\xC3\xA3 \xE3", QString::fromUtf8("ã ã")},                               // both in one text
        {"\x80\x8A\x9F", QString::fromUtf8("€ŠŸ")},
        {"\x81\x8D\x8F\x90\x9D",
         QString(QChar(0x81)) + QChar(0x8D) + QChar(0x8F) + QChar(0x90) + QChar(0x9D)},
        {"\xA0\xFF", QString(QChar(0xA0)) + QChar(0xFF)},
        {"\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + "x"},                           // BOM stays
        {"\xF0\x9F\x92\xB3", QString::fromUtf8("\xF0\x9F\x92\xB3")},               // 4 bytes
        {"\xC0\xAF", QString::fromUtf8("À¯")},                                     // overlong '/'
        {"\xED\xA0\x80", QString::fromUtf8("í") + QChar(0xA0) + QChar(0x20AC)},    // surrogate
        {"\xF4\x90\x80\x80", QString::fromUtf8("ô") + QChar(0x0090) + QChar(0x20AC) + QChar(0x20AC)},
        {"\xE2\x82", QString::fromUtf8("â") + QChar(0x201A)},                                     // cut short
        {"\xC3", QString::fromUtf8("Ã")},
        {QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + "b"},
    };
    for (const Case& c : cases) {
        // Hex is used for the trace because many of the byte strings cannot be printed.
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(DecodeAnsi(c.bytes), c.text);
    }
}
