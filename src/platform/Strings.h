// TStrings: an ordered list of texts, as held by the list boxes.
#pragma once

#include <QString>
#include <QStringList>

class TStrings {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EStringListError "List index out of bounds (%d)" for an index
    // outside 0 .. Count() - 1.
    const QString& operator[](int index) const;
    void Clear() { items_.clear(); }
    // Raises EOutOfResources "Unable to insert a line" when memory runs out.
    void Add(const QString& text);
    void Insert(int index, const QString& text);
    const QStringList& ToStringList() const { return items_; }

    // Empties nothing itself: appends the lines of the card file named by
    // fileName (resolved against the current directory). See CardFile.h.
    void LoadFromFile(const QString& fileName);

private:
    QStringList items_;
};
