// The typeface of the card's text fields.
#pragma once

#include <QFont>
#include <QString>

// The font for a field that asks for `family` at `pointSize`. "Arial Black"
// is not installed on most Linux systems; there the heavy face of Roboto
// ("Roboto Black", from fonts-roboto) takes its place, so the card looks the
// same on every machine instead of depending on fontconfig's guess.
QFont CardFont(const QString& family, int pointSize);
