#include "CardFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

const QString kArialBlack = QStringLiteral("Arial Black");
const QString kStandIn = QStringLiteral("Roboto");

bool Installed(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace

QFont CardFont(const QString& family, int pointSize)
{
    QFont font;
    if (family.compare(kArialBlack, Qt::CaseInsensitive) == 0 && !Installed(kArialBlack)) {
        font.setFamily(kStandIn);
        font.setWeight(QFont::Black);
    } else {
        font.setFamily(family);
    }
    font.setPointSize(pointSize);
    font.setStyle(QFont::StyleNormal);
    // Measured and drawn in the printer's own units: no hinting, no kerning
    // changes between measuring and drawing.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
