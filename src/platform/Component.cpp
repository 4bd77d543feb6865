/*
 * Gives typed reads of a form-resource setting and keeps the tree of components that own one
 * another. Each accessor checks the value's kind and throws EResourceError naming the setting when
 * it differs. The TComponent defaults reject every setting, reference and child by throwing, so a
 * subclass overrides only what it knows. A component adds itself to its owner's list when built,
 * deletes the components it owns when destroyed, and then leaves its owner's list.
 */
#include "Component.h"

#include "Exceptions.h"

#include <algorithm>
#include <typeinfo>
#include <cxxabi.h>

namespace {
[[noreturn]] void WrongKind(const QString& setting, const char* wanted)
{
    throw EResourceError(QStringLiteral("Form resource: %1 must be %2").arg(setting, QString::fromLatin1(wanted)));
}
} // namespace

qint64 TPropValue::AsInteger(const QString& setting) const
{
    if (kind != Kind::Integer)
        WrongKind(setting, "an integer");
    return integer;
}

QString TPropValue::AsString(const QString& setting) const
{
    if (kind != Kind::String)
        WrongKind(setting, "a string");
    return text;
}

QString TPropValue::AsIdent(const QString& setting) const
{
    if (kind != Kind::Ident)
        WrongKind(setting, "an identifier");
    return text;
}

bool TPropValue::AsBoolean(const QString& setting) const
{
    if (kind == Kind::Ident && text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (kind == Kind::Ident && text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Only an identifier spelling True or False passes, in any letter case: "true" gives true,
    // while the integer 1 throws.
    WrongKind(setting, "True or False");
}

QStringList TPropValue::AsSet(const QString& setting) const
{
    if (kind != Kind::Set)
        WrongKind(setting, "a set");
    return items;
}

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        // Clearing the child's owner first stops its destructor from searching this list, which no
        // longer holds it.
        last->owner_ = nullptr;
        delete last;
    }
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::SetProperty(const QString& name, const TPropValue&)
{
    UnknownProperty(this, name);
}

TNotifyEvent* TComponent::Event(const QString&)
{
    return nullptr;
}

bool TComponent::IsReference(const QString&) const
{
    return false;
}

void TComponent::SetReference(const QString& name, TComponent*)
{
    UnknownProperty(this, name);
}

void TComponent::AddChild(TComponent* child)
{
    throw EResourceError(QStringLiteral("Form resource: %1 cannot hold %2").arg(Name, child->Name));
}

QString TComponent::ClassName() const
{
    int status = 0;
    const char* mangled = typeid(*this).name();
    // The demangler returns a malloc'd buffer that is freed below; when status is not 0, the
    // mangled name is used as it stands.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

void UnknownProperty(const TComponent* component, const QString& name)
{
    throw EResourceError(QStringLiteral("Form resource: %1.%2: unknown setting").arg(component->Name, name));
}
