/*
 * Stores settings through QSettings in INI format, turning each section and key into one
 * slash-separated path. Reads tell a missing value from a stored one by whether the QVariant is
 * valid or converts. One shared profile is created on first use behind a mutex, which guards its
 * creation and replacement but not the calls made on it afterwards.
 */
#include "platform/core/profile.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <mutex>

namespace qv {

namespace {

// Sections may nest with backslashes as registry keys do; QSettings groups use '/'.
QString KeyPath(std::string_view section, std::string_view key) {
  // Section "A\B" with key "C" gives "A/B/C"; an empty key gives the path of the section itself,
  // as DeleteSection and Keys need.
  QString s = QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size()));
  s.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!key.empty()) {
    if (!s.isEmpty()) s += QLatin1Char('/');
    s += QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
  }
  return s;
}

std::mutex g_app_mutex;
std::unique_ptr<Profile> g_app_profile;
std::filesystem::path g_app_path;

}  // namespace

std::filesystem::path Profile::DefaultPath() {
  std::filesystem::path base;
  // A variable that is set but empty counts as unset, so the next choice is tried, ending at the
  // current folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = ".";
  }
  return base / "Veltrum" / "Quavertone 3.4 Mirelle.ini";
}

// The settings are opened from m_path, so m_path must stay declared before m_settings.
Profile::Profile(std::filesystem::path file)
    : m_path(std::move(file)),
      m_settings(std::make_unique<QSettings>(QString::fromStdString(m_path.string()), QSettings::IniFormat)) {}

Profile::~Profile() { m_settings->sync(); }

int Profile::GetInt(std::string_view section, std::string_view key, int fallback) const {
  QVariant v = m_settings->value(KeyPath(section, key));
  bool ok = false;
  // A missing key and text that is not a whole number, such as "12x", both fail the conversion and
  // give the fallback.
  int n = v.toInt(&ok);
  return ok ? n : fallback;
}

void Profile::WriteInt(std::string_view section, std::string_view key, int value) {
  m_settings->setValue(KeyPath(section, key), value);
}

std::string Profile::GetString(std::string_view section, std::string_view key, std::string_view fallback) const {
  QVariant v = m_settings->value(KeyPath(section, key));
  // Only a missing key gives the fallback; a stored empty string comes back empty.
  if (!v.isValid()) return std::string(fallback);
  return v.toString().toStdString();
}

void Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  m_settings->setValue(KeyPath(section, key), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

std::optional<std::vector<std::uint8_t>> Profile::GetBinary(std::string_view section, std::string_view key) const {
  QVariant v = m_settings->value(KeyPath(section, key));
  if (!v.isValid()) return std::nullopt;
  QByteArray bytes = v.toByteArray();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void Profile::WriteBinary(std::string_view section, std::string_view key, const void* data, std::size_t size) {
  m_settings->setValue(KeyPath(section, key), QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
}

bool Profile::Contains(std::string_view section, std::string_view key) const {
  return m_settings->contains(KeyPath(section, key));
}

void Profile::DeleteKey(std::string_view section, std::string_view key) { m_settings->remove(KeyPath(section, key)); }

void Profile::DeleteSection(std::string_view section) { m_settings->remove(KeyPath(section, {})); }

std::vector<std::string> Profile::Keys(std::string_view section) const {
  // The group is a state of the shared QSettings object, so it must be closed again before any
  // other path is looked up. Keys in nested sections are not listed.
  m_settings->beginGroup(KeyPath(section, {}));
  QStringList keys = m_settings->childKeys();
  m_settings->endGroup();
  std::vector<std::string> out;
  for (const QString& k : keys) out.push_back(k.toStdString());
  return out;
}

bool Profile::Sync() {
  m_settings->sync();
  return m_settings->status() == QSettings::NoError;
}

Profile& AppProfile() {
  std::lock_guard lock(g_app_mutex);
  if (!g_app_profile)
    g_app_profile = std::make_unique<Profile>(g_app_path.empty() ? Profile::DefaultPath() : g_app_path);
  return *g_app_profile;
}

void SetAppProfilePath(const std::filesystem::path& file) {
  std::lock_guard lock(g_app_mutex);
  g_app_path = file;
  // Destroying the old profile syncs it to its old file and leaves references from earlier
  // AppProfile() calls dangling; the next call opens the new path.
  g_app_profile.reset();
}

}  // namespace qv
