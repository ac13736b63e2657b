/*
 * Keeps a map of typed preference values for one domain, loaded from a JSON file at construction
 * and written back whole. Reads and setters use m_values under m_mutex from any thread; each
 * change sets m_dirty, and scheduleFlush posts at most one task to the owning thread, which hands
 * flush to the single-thread m_writer pool. flush snapshots the map as tagged JSON under the lock
 * and writes it atomically outside it. It holds m_writeMutex so the pool's flush and the final one
 * never overlap. Content that cannot be decoded is kept aside.
 */
#include "platform/Storage/Defaults.h"

#include "platform/Storage/StorageLog.h"

#include "platform/Storage/AtomicFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace plat {

namespace {

// On disk every value is a one-member object naming its type, so a double stays a double
// and an integer keeps all 64 bits (written as text, since JSON numbers are doubles).
constexpr auto kBool = "bool";
constexpr auto kInt = "int";
constexpr auto kDouble = "double";
constexpr auto kString = "string";
constexpr auto kData = "data";
constexpr auto kStrings = "strings";
constexpr auto kDict = "dict";

QJsonValue encode(const QVariant& value);

QJsonValue encodeDouble(double d)
{
    // JSON has no NaN or infinity, so these travel as text that decodeDouble reads back; any other
    // double stays a number.
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (d == 0 && std::signbit(d)) return QStringLiteral("-0"); // JSON writers drop the sign
    return d;
}

QJsonValue encode(const QVariant& value)
{
    QJsonObject tagged;
    switch (value.typeId()) {
    case QMetaType::Bool: tagged[kBool] = value.toBool(); break;
    // Stored as text, so 9007199254740993 (2^53 + 1), which a double would round to ...992, comes
    // back exact.
    case QMetaType::LongLong: tagged[kInt] = QString::number(value.toLongLong()); break;
    case QMetaType::Double: tagged[kDouble] = encodeDouble(value.toDouble()); break;
    case QMetaType::QString: tagged[kString] = value.toString(); break;
    // Base64 output is ASCII, so the Latin-1 conversion loses nothing.
    case QMetaType::QByteArray: tagged[kData] = QString::fromLatin1(value.toByteArray().toBase64()); break;
    case QMetaType::QStringList: tagged[kStrings] = QJsonArray::fromStringList(value.toStringList()); break;
    case QMetaType::QVariantMap: {
        QJsonObject inner;
        const QVariantMap map = value.toMap();
        // Each member is tagged in turn, so nested maps keep their own types.
        for (auto it = map.begin(); it != map.end(); ++it) inner[it.key()] = encode(it.value());
        tagged[kDict] = inner;
        break;
    }
    default: break;
    }
    return tagged;
}

std::optional<QVariant> decode(const QJsonValue& json);

std::optional<QVariant> decodeDouble(const QJsonValue& v)
{
    // Accepts a plain number or one of the four words written by encodeDouble; any other text is
    // refused.
    if (v.isDouble()) return QVariant(v.toDouble());
    const QString s = v.toString();
    if (s == "nan") return QVariant(std::numeric_limits<double>::quiet_NaN());
    if (s == "inf") return QVariant(std::numeric_limits<double>::infinity());
    if (s == "-inf") return QVariant(-std::numeric_limits<double>::infinity());
    if (s == "-0") return QVariant(-0.0);
    return std::nullopt;
}

std::optional<QVariant> decodeTagged(const QString& tag, const QJsonValue& v)
{
    if (tag == kBool && v.isBool()) return QVariant(v.toBool());
    // A tag paired with the wrong kind of JSON value, or integer text that does not parse, falls
    // through to the final nullopt.
    if (tag == kInt && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return QVariant(n);
    }
    if (tag == kDouble) return decodeDouble(v);
    if (tag == kString && v.isString()) return QVariant(v.toString());
    if (tag == kData && v.isString()) {
        const QByteArray encoded = v.toString().toLatin1();
        // Aborting on bad base64 turns corrupt data into an unreadable value instead of partial
        // bytes.
        auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (result) return QVariant(*result);
    }
    // A single non-string item makes the whole list unreadable.
    if (tag == kStrings && v.isArray()) {
        QStringList list;
        for (const auto& item : v.toArray()) {
            if (!item.isString()) return std::nullopt;
            list.append(item.toString());
        }
        return QVariant(list);
    }
    if (tag == kDict && v.isObject()) {
        QVariantMap map;
        const QJsonObject inner = v.toObject();
        for (auto it = inner.begin(); it != inner.end(); ++it) {
            auto item = decode(it.value());
            // Likewise, one unreadable member rejects the whole dictionary, which load then keeps
            // aside as a unit.
            if (!item) return std::nullopt;
            map.insert(it.key(), *item);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

std::optional<QVariant> decode(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject tagged = json.toObject();
    // The object must have exactly one member, the tag, as encode writes it; an empty object or
    // one with extra members is unreadable.
    if (tagged.size() != 1) return std::nullopt;
    return decodeTagged(tagged.begin().key(), tagged.begin().value());
}

// Brings a caller's QVariant to the stored kinds; nothing for kinds the file cannot hold.
std::optional<QVariant> normalise(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return v;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    // Every signed integer widens to qint64, the only integer kind that is stored.
    case QMetaType::LongLong: return QVariant(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned values above qint64's maximum, such as 2^63, have no stored form and are
        // refused.
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return QVariant(qint64(v.toULongLong()));
    case QMetaType::Float:
    case QMetaType::Double: return QVariant(v.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList: return v;
    // A list is accepted only if every item is a string, and it is then stored as a QStringList.
    case QMetaType::QVariantList: {
        QStringList list;
        for (const auto& item : v.toList()) {
            if (item.typeId() != QMetaType::QString) return std::nullopt;
            list.append(item.toString());
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            // The recursion rejects the whole map if any nested value has no stored kind.
            auto item = normalise(it.value());
            if (!item) return std::nullopt;
            out.insert(it.key(), *item);
        }
        return QVariant(out);
    }
    default: return std::nullopt;
    }
}

QString freeAsideKey(const QMap<QString, QVariant>& values, const QString& key)
{
    QString candidate = key + ".unreadable";
    // Picks the first free name among "key.unreadable", "key.unreadable.2", ".3" and so on: with
    // the first two taken, n reaches 3.
    for (int n = 2; values.contains(candidate); ++n) candidate = key + ".unreadable." + QString::number(n);
    return candidate;
}

} // namespace

Defaults::Defaults(const QString& folder, Domain domain, QObject* parent)
    : QObject(parent)
    , m_path(folder + "/" + fileName(domain))
    , m_domain(domain)
{
    // A single thread, so queued flushes run one after another.
    m_writer.setMaxThreadCount(1);
    m_writer.setObjectName(QStringLiteral("defaults-writer"));
    // A failure here is not fatal, because AtomicFile::write tries to create the folder again on
    // each flush.
    AtomicFile::ensurePrivateFolder(folder);
    load();
    if (auto* app = QCoreApplication::instance()) {
        // Waits for a queued write, then flushes anything still dirty before the application
        // exits.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            m_writer.waitForDone();
            flush();
        });
    }
}

Defaults::~Defaults()
{
    // Same order as at quit: a running writer task uses this object, so it must finish before the
    // members go away.
    m_writer.waitForDone();
    flush();
}

std::unique_ptr<Defaults> Defaults::openApplicationGroup(const QString& folder, QObject* parent)
{
    // Checked up front so the caller gets nullptr instead of a store whose writes would all fail.
    if (!AtomicFile::ensurePrivateFolder(folder) || !QFileInfo(folder).isWritable()) {
        qCWarning(lcStorage) << "application group cannot be opened in" << folder;
        return nullptr;
    }
    return std::make_unique<Defaults>(folder, Domain::applicationGroup, parent);
}

QString Defaults::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vezl";
}

QString Defaults::fileName(Domain domain)
{
    return domain == Domain::standard ? QStringLiteral("defaults.json")
                                      : QStringLiteral("group-%1.json").arg(QLatin1String(kApplicationGroupId));
}

void Defaults::load()
{
    QByteArray bytes;
    switch (AtomicFile::read(m_path, bytes)) {
    // No file yet: the store starts empty and writable.
    case AtomicFile::ReadStatus::missing: return;
    case AtomicFile::ReadStatus::failed:
        // What cannot be read cannot be kept aside either: leave the file alone.
        m_writable = false;
        return;
    case AtomicFile::ReadStatus::ok: break;
    }
    // An empty or whitespace-only file counts as empty, not as unreadable.
    if (bytes.trimmed().isEmpty()) return;

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcStorage) << "unreadable defaults file" << m_path;
        // The unreadable bytes go to a sibling file first; if even that fails, m_writable stays
        // false so flush never overwrites the only copy.
        if (AtomicFile::keepAside(m_path, bytes).isEmpty()) m_writable = false;
        return;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto value = decode(it.value())) {
            m_values.insert(it.key(), *value);
            continue;
        }
        // The undecodable value is stored as the compact JSON bytes of {key: value} under a free
        // aside key. It survives as data on the next flush, while the original key reads as
        // absent.
        const QByteArray raw = QJsonDocument(QJsonObject{{it.key(), it.value()}}).toJson(QJsonDocument::Compact);
        qCWarning(lcStorage) << "unreadable value kept aside:" << it.key();
        m_values.insert(freeAsideKey(m_values, it.key()), raw);
    }
}

std::optional<QVariant> Defaults::valueOf(const QString& key) const
{
    // Returns a copy taken under the lock, so callers never hold a reference into the shared map.
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

template <typename T>
static std::optional<T> typed(const std::optional<QVariant>& v, QMetaType::Type type)
{
    // Strict matching: a value of another kind reads as nothing, e.g. integer() on a stored
    // double.
    if (!v || v->typeId() != type) return std::nullopt;
    return v->value<T>();
}

std::optional<bool> Defaults::boolValue(const QString& key) const { return typed<bool>(valueOf(key), QMetaType::Bool); }
std::optional<qint64> Defaults::integer(const QString& key) const
{
    return typed<qint64>(valueOf(key), QMetaType::LongLong);
}
std::optional<QString> Defaults::string(const QString& key) const
{
    return typed<QString>(valueOf(key), QMetaType::QString);
}
std::optional<QByteArray> Defaults::data(const QString& key) const
{
    return typed<QByteArray>(valueOf(key), QMetaType::QByteArray);
}
std::optional<QStringList> Defaults::stringList(const QString& key) const
{
    return typed<QStringList>(valueOf(key), QMetaType::QStringList);
}
std::optional<QVariantMap> Defaults::dictionary(const QString& key) const
{
    return typed<QVariantMap>(valueOf(key), QMetaType::QVariantMap);
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    const auto v = valueOf(key);
    // The one widening read: a stored integer 3 reads as 3.0, but integer() never accepts a stored
    // double.
    if (v && v->typeId() == QMetaType::LongLong) return double(v->toLongLong());
    return typed<double>(v, QMetaType::Double);
}

bool Defaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QStringList Defaults::keys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

void Defaults::setBool(const QString& key, bool value) { store(key, QVariant(value)); }
void Defaults::setInteger(const QString& key, qint64 value) { store(key, QVariant(value)); }
void Defaults::setDouble(const QString& key, double value) { store(key, QVariant(value)); }
void Defaults::setString(const QString& key, const QString& value) { store(key, QVariant(value)); }
void Defaults::setData(const QString& key, const QByteArray& value) { store(key, QVariant(value)); }
void Defaults::setStringList(const QString& key, const QStringList& value) { store(key, QVariant(value)); }

bool Defaults::setDictionary(const QString& key, const QVariantMap& value)
{
    // Normalised before storing, because a caller's map may hold ints, floats or variant lists
    // that encode has no tag for.
    auto normalised = normalise(QVariant(value));
    if (!normalised) {
        qCWarning(lcStorage) << "dictionary with an unsupported value refused for" << key;
        return false;
    }
    store(key, *normalised);
    return true;
}

void Defaults::remove(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        // Removing an absent key changes nothing and schedules no write.
        if (m_values.remove(key) == 0) return;
        m_dirty = true;
    }
    scheduleFlush();
}

bool Defaults::keepAside(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd()) return false;
        const QVariant copy = *it;
        // Stores a copy under the free aside name; the original key keeps its value.
        m_values.insert(freeAsideKey(m_values, key), copy);
        m_dirty = true;
    }
    scheduleFlush();
    return true;
}

void Defaults::store(const QString& key, QVariant value)
{
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, std::move(value));
        m_dirty = true;
    }
    // Called after the lock is released because scheduleFlush takes m_mutex itself.
    scheduleFlush();
}

void Defaults::scheduleFlush()
{
    {
        std::lock_guard lock(m_mutex);
        // A flush that is already queued will include this change, since it snapshots the map only
        // when it runs.
        if (m_flushQueued) return;
        m_flushQueued = true;
    }
    // Posted to the owning thread, so a burst of writes in one turn of its loop costs one file write.
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                std::lock_guard lock(m_mutex);
                // Cleared before the writer starts, so a change that arrives after this point
                // queues another flush instead of being missed.
                m_flushQueued = false;
            }
            m_writer.start([this] { flush(); });
        },
        Qt::QueuedConnection);
}

bool Defaults::flush()
{
    // Keeps a flush on the writer thread from overlapping a direct call from the destructor or at
    // quit.
    std::lock_guard writing(m_writeMutex);
    QByteArray bytes;
    {
        std::lock_guard lock(m_mutex);
        // Nothing has changed, so this only reports whether the file can be written at all.
        if (!m_dirty) return m_writable;
        if (!m_writable) {
            if (!m_refusalLogged)
                qCWarning(lcStorage) << "not rewriting" << m_path << "whose content could not be kept aside";
            // Logged once, however many flushes are refused.
            m_refusalLogged = true;
            return false;
        }
        QJsonObject root;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) root[it.key()] = encode(it.value());
        bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
        // Cleared before writing, so changes made during the write mark the map dirty again and
        // get their own flush.
        m_dirty = false;
    }
    if (AtomicFile::write(m_path, bytes)) return true;
    std::lock_guard lock(m_mutex);
    // A failed write leaves the map dirty, so the next flush tries again with the values current
    // at that time.
    m_dirty = true;
    return false;
}

} // namespace plat
