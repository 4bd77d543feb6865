// Card files: reading the lines that reach the card (1 to 8) while no
// writer has the file open, in bounded memory whatever the file's size.
#pragma once

#include <QByteArray>
#include <QList>

// Splits a card file's bytes into lines as they arrive: the content ends at
// the first NUL; a line ends at CR, LF or CR LF (also when the CR ends one
// piece and the LF begins the next); a break at the very end adds no line.
class TCardLineSplitter {
public:
    // Stops once maxLines lines are complete. A line longer than twice
    // keepEachEnd bytes keeps only its first and its last keepEachEnd bytes
    // (0: lines are kept whole).
    TCardLineSplitter(int maxLines, qsizetype keepEachEnd);
    // Takes the next bytes; false once nothing more is wanted (the content
    // has ended or maxLines lines are complete).
    bool Feed(const char* data, qsizetype size);
    // The lines, once the bytes have all been fed or nothing more is wanted.
    QList<QByteArray> Finish();

private:
    void Append(const char* data, qsizetype size);
    void EndLine();

    int maxLines_;
    qsizetype keep_;
    QList<QByteArray> lines_;
    QByteArray line_;
    bool inLine_ = false;
    bool skipLF_ = false;
    bool done_ = false;
};

// All the lines of a card file's bytes, kept whole.
QList<QByteArray> SplitCardLines(const QByteArray& content);
