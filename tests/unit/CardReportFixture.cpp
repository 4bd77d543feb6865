#include "CardReportFixture.h"

#include "Exceptions.h"
#include "FormResource.h"

#include <QFile>
#include <stdexcept>

namespace {

TComponent* Build(const TResourceObject& object, TComponent* owner, TComponent* holder, TCardReport& card)
{
    TComponent* component = CreateComponent(object.className, owner);
    component->Name = object.name;
    if (auto* report = dynamic_cast<TppReport*>(component); report && card.serverWaitMs > 0)
        report->SetServerWaitForTesting(card.serverWaitMs);
    if (holder)
        holder->AddChild(component);
    for (const auto& [setting, value] : object.settings)
        if (!component->Event(setting))
            component->SetProperty(setting, value);
    for (int i = 1; i <= 8; ++i)
        if (object.name == QStringLiteral("ppLabel%1").arg(i))
            card.labels[i - 1] = dynamic_cast<TppLabel*>(component);
    for (const TResourceObject& child : object.children)
        Build(child, owner, component, card);
    component->Loaded();
    return component;
}

} // namespace

TCardReport::TCardReport(int serverWaitMs) : owner(std::make_unique<TComponent>(nullptr)), serverWaitMs(serverWaitMs)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/../resources/TForm1.form"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("TForm1.form not found");
    const TResourceObject root = ParseFormResource(QString::fromUtf8(file.readAll()));
    for (const TResourceObject& child : root.children)
        if (child.name == QLatin1String("rMorvika"))
            report = dynamic_cast<TppReport*>(Build(child, owner.get(), nullptr, *this));
    if (!report)
        throw std::runtime_error("rMorvika not in TForm1.form");
}

TCardReport::~TCardReport() = default;

void TCardReport::FillWith(const QStringList& lines)
{
    report->BeforePrint = [this, lines](TObject*) {
        ++beforePrintCalls;
        for (int i = 0; i < 8; ++i) {
            if (i >= lines.size())
                throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(i));
            labels[i]->SetText(lines[i]);
        }
    };
}

void TCardReport::Place(int field, float left, float top)
{
    labels[field - 1]->SetLeft(left);
    labels[field - 1]->SetTop(top);
}
