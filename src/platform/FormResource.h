// Reading a form from its resource: the form's own settings, then each
// component in resource order, then the references between components, then
// Loaded on every component. The resource is text data embedded in the
// executable (resources/<FormClass>.form).
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "Component.h"

// What the reader needs of the component that a resource describes (the
// form): it owns every component read, and binds them and its handlers by
// name.
class TResourceRoot : public TComponent {
public:
    using TComponent::TComponent;
    virtual void BindField(const QString& name, TComponent* component) = 0;
    virtual TNotifyEvent FindMethod(const QString& name) = 0;
};

// One parsed "object Name: Class ... end" block.
struct TResourceObject {
    QString name;
    QString className;
    std::vector<std::pair<QString, TPropValue>> settings;
    std::vector<TResourceObject> children;
};

// Parses resource text; raises EResourceError with the line of a fault.
TResourceObject ParseFormResource(const QString& text);

// Builds the form from the embedded resource ":/<className>.form".
void ReadFormResource(TResourceRoot* form, const QString& className);

// Creates a component of a registered class, owned by owner.
TComponent* CreateComponent(const QString& className, TComponent* owner);
