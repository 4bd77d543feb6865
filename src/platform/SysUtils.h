// Text and number routines: trimming, case, file name parts and the
// conversions of configuration values to numbers.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstdint>

// Removes characters of codes 0 to 32 at both ends; code 127 and above stay.
QString Trim(const QString& s);
// Changes ASCII a..z to A..Z and nothing else.
QString UpperCase(const QString& s);

// File name parts; '/' separates folders.
QString ExtractFilePath(const QString& path); // up to and including the last '/'
QString ExtractFileName(const QString& path); // after the last '/'
QString ExtractFileExt(const QString& path);  // from the last '.' of the name part, or empty

// The decimal separator read from the user's locale (LC_NUMERIC) at start-up;
// '.' when it is not one character or cannot be read.
extern QChar DecimalSeparator;
void InitDecimalSeparator();

// The decimal number that s spells with DecimalSeparator. Raises
// EConvertError "'%s' is not a valid floating point value" or EOverflow
// "Floating point overflow".
double StrToFloat(const QString& s);
// The integer that s spells (decimal, or hexadecimal after $, x, X, 0x, 0X).
// Raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const QString& s);

// Bytes from outside (INI values, card lines, file names) as text: UTF-8
// where the bytes form valid UTF-8, every other byte as a Windows-1252
// character. Nothing else is converted.
QString DecodeAnsi(const QByteArray& bytes);
// The number of bytes of the character that DecodeAnsi reads at position i
// (a well-formed UTF-8 sequence, else one byte); 0 at the end.
qsizetype AnsiCharLength(const QByteArray& bytes, qsizetype i);
// The Windows-1252 bytes that DecodeAnsi reads back as exactly this text;
// empty when there are none.
QByteArray EncodeWindows1252(const QString& text);
