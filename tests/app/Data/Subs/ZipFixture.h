#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace vezl::test {

// Archives for the ZIP tests, written by Python's zipfile at test time, plus byte patches for
// what zipfile will not write (wrong sizes, odd methods, bad offsets).
struct ZipMember {
    QString name;
    QByteArray data;
    bool deflated = true;
    int repeat = 1; // the member holds `data` this many times over
};

QByteArray makeZip(const QList<ZipMember>& members, const QByteArray& comment = {});

// Offset of the index-th central directory header (the archive must be well formed).
qsizetype centralHeader(const QByteArray& zip, int index);
qsizetype endRecord(const QByteArray& zip);

void put16(QByteArray& bytes, qsizetype offset, quint16 value);
void put32(QByteArray& bytes, qsizetype offset, quint32 value);
quint32 get32(const QByteArray& bytes, qsizetype offset);
quint16 get16(const QByteArray& bytes, qsizetype offset);

// Field offsets within a central directory header.
inline constexpr int cdMethod = 10;
inline constexpr int cdCompressedSize = 20;
inline constexpr int cdUncompressedSize = 24;
inline constexpr int cdNameLength = 28;
inline constexpr int cdLocalOffset = 42;

} // namespace vezl::test
