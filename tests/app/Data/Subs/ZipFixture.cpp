/*
 * Builds test ZIP archives by running Python's zipfile module in a child process. It also offers
 * little-endian byte readers and writers, and finders for the end record and central headers, for
 * patching those archives. makeZip sends the member list as compact JSON on standard input, with
 * bytes in base64, and returns whatever the script writes to standard output. A nonzero exit fails
 * the current test, but the output is still returned. centralHeader walks from the directory
 * offset held in the end record, so it needs an intact archive.
 */
#include "tests/app/Data/Subs/ZipFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace vezl::test {

namespace {

// Every member gets the same fixed timestamp, so the output does not depend on the clock. Each
// member's bytes are its data repeated m["repeat"] times.
const char* const script = R"PY(
import base64, io, json, sys, zipfile
spec = json.load(sys.stdin)
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    for m in spec["members"]:
        method = zipfile.ZIP_DEFLATED if m["deflated"] else zipfile.ZIP_STORED
        info = zipfile.ZipInfo(m["name"], date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = method
        z.writestr(info, base64.b64decode(m["data"]) * m["repeat"])
    z.comment = base64.b64decode(spec["comment"])
sys.stdout.buffer.write(buf.getvalue())
)PY";

} // namespace

QByteArray makeZip(const QList<ZipMember>& members, const QByteArray& comment)
{
    QJsonArray list;
    for (const auto& m : members) {
        list.append(QJsonObject{{"name", m.name},
                                {"data", QString::fromLatin1(m.data.toBase64())},
                                {"deflated", m.deflated},
                                {"repeat", m.repeat}});
    }
    const QJsonObject spec{{"members", list}, {"comment", QString::fromLatin1(comment.toBase64())}};

    // Debian's own interpreter starts far faster than a version-manager shim found first on PATH.
    QString interpreter = QStandardPaths::findExecutable("python3", {"/usr/bin"});
    // If no python3 is found in that directory, the bare name is left for the process launcher to
    // find on PATH.
    if (interpreter.isEmpty()) interpreter = "python3";
    QProcess python;
    python.start(interpreter, {"-c", script});
    python.write(QJsonDocument(spec).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    // Output is read only after the process finishes or 60 s pass. A large archive is therefore
    // collected in one read at the end.
    python.waitForFinished(60000);
    const QByteArray zip = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return zip;
}

quint32 get32(const QByteArray& bytes, qsizetype offset)
{
    const auto* p = reinterpret_cast<const quint8*>(bytes.constData()) + offset;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 get16(const QByteArray& bytes, qsizetype offset)
{
    const auto* p = reinterpret_cast<const quint8*>(bytes.constData()) + offset;
    // The bytes are promoted to int before shifting, so p[1] << 8 does not lose bits before the
    // final narrowing.
    return quint16(p[0] | p[1] << 8);
}

void put16(QByteArray& bytes, qsizetype offset, quint16 value)
{
    bytes[offset] = char(value & 0xff);
    bytes[offset + 1] = char(value >> 8);
}

void put32(QByteArray& bytes, qsizetype offset, quint32 value)
{
    for (int i = 0; i < 4; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

// The last signature is taken, the one nearest the end. A decoy appended after the real record
// would therefore be found instead.
qsizetype endRecord(const QByteArray& zip) { return zip.lastIndexOf(QByteArray("PK\x05\x06", 4)); }

qsizetype centralHeader(const QByteArray& zip, int index)
{
    qsizetype pos = get32(zip, endRecord(zip) + 16);
    // The directory offset sits at byte 16 of the end record. Each header is 46 fixed bytes plus
    // its name, extra and comment lengths, read at offsets 28, 30 and 32.
    for (int i = 0; i < index; ++i) pos += 46 + get16(zip, pos + 28) + get16(zip, pos + 30) + get16(zip, pos + 32);
    return pos;
}

} // namespace vezl::test
