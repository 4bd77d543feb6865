// TStrings: an ordered list of texts, as held by the list boxes.
#pragma once

#include "FileName.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TStrings {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EStringListError "List index out of bounds (%d)" for an index
    // outside 0 .. Count() - 1.
    const QString& operator[](int index) const;
    void Clear()
    {
        items_.clear();
        bytes_.clear();
    }
    // Raises EOutOfResources "Unable to insert a line" when memory runs out.
    void Add(const QString& text);
    void Insert(int index, const QString& text);
    const QStringList& ToStringList() const { return items_; }

    // A file name as an item: its text is the item, its bytes are kept
    // beside it (see FileName).
    void AddFileName(const TFileName& name);
    // The item as a file name: the bytes it was added with, or for an item
    // added as text, that text's name. Raises as operator[].
    TFileName FileName(int index) const;

    // Empties nothing itself: appends the lines of the card file named by
    // fileName (resolved against the current directory): lines 1 to 8 at
    // most. See CardFile.h. betweenCheckAndOpen runs after the file has
    // been judged and before it is opened (a seam for tests).
    void LoadFromFile(const TFileName& fileName, const std::function<void()>& betweenCheckAndOpen = {});

private:
    QStringList items_;
    // Per item: the bytes of a file name added by AddFileName, else empty.
    QList<QByteArray> bytes_;
};
