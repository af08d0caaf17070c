#include "platform/ui/common_dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QPageSetupDialog>
#include <QPrinter>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/core/profile.h"
#include "platform/core/shared_library.h"
#include "platform/ui/win_app.h"

namespace {

QWidget* ParentWidget(CWnd* parent) {
  CWnd* p = parent != nullptr ? parent : AfxGetMainWnd();
  return p != nullptr ? p->GetWidget() : nullptr;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The profile section keeping each kind's last folder across runs.
constexpr std::string_view kFolderSection = "FileDialogFolders";

// "ext" of a pattern that names one extension ("*.ext"), else empty.
std::string PlainExtension(std::string_view pattern) {
  if (!pattern.starts_with("*.")) return {};
  pattern.remove_prefix(2);
  if (pattern.empty() || pattern.find_first_of(" ;*?") != std::string_view::npos) return {};
  return std::string(pattern);
}

// Save's dialog: a name typed with a dot that matches none of the chosen
// type's patterns ("minuet.v2" as an ENF file) takes the type's extension
// too, as a bare name does, before the dialog asks about replacing a file;
// choosing another type keeps such a name (the toolkit would take "v2" for
// an extension and swap it).
class SaveFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // `extensions`: those of every type in the list, without their dots.
  void KeepTypedNames(const QStringList& extensions) {
    m_extensions = extensions;
    QLineEdit* edit = NameEdit();
    if (edit == nullptr) return;
    m_shown = edit->text();
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
      m_before = m_shown;
      m_shown = text;
    });
    // The toolkit's swap is the last change: the name before it with its
    // "extension" replaced by the new type's.
    connect(this, &QFileDialog::filterSelected, this, [this] {
      QLineEdit* name = NameEdit();
      const QString suffix = QFileInfo(m_before).suffix();
      if (name == nullptr || suffix.isEmpty() || IsExtension(suffix) || name->text() != m_shown) return;
      const QString stem = m_before.left(m_before.size() - suffix.size());
      if (m_shown.startsWith(stem) && IsExtension(m_shown.mid(stem.size()))) name->setText(m_before);
    });
  }
  void accept() override {
    const QStringList files = selectedFiles();
    const QString suffix = defaultSuffix();
    if (acceptMode() == AcceptSave && files.size() == 1 && !suffix.isEmpty()) {
      const QFileInfo typed(files.front());
      const QString filter = selectedNameFilter();
      const QStringList patterns = filter.section('(', 1).section(')', 0, 0).split(' ', Qt::SkipEmptyParts);
      const auto matches = [&](const QString& pattern) {
        return pattern == "*" || pattern == "*.*" ||
               QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                  QRegularExpression::CaseInsensitiveOption)
                   .match(typed.fileName())
                   .hasMatch();
      };
      if (!typed.suffix().isEmpty() && !typed.isDir() && !patterns.isEmpty() &&
          std::none_of(patterns.begin(), patterns.end(), matches)) {
        // The whole path typed, its folder too; the field is set even while
        // it has the focus (Enter pressed in it), which selectFile leaves.
        const QString named = typed.absoluteFilePath() + "." + suffix;
        if (QLineEdit* edit = NameEdit()) edit->setText(named);
        else selectFile(named);
      }
    }
    QFileDialog::accept();
  }

 private:
  QLineEdit* NameEdit() const { return findChild<QLineEdit*>("fileNameEdit"); }
  bool IsExtension(const QString& suffix) const {
    return !suffix.isEmpty() && m_extensions.contains(suffix, Qt::CaseInsensitive);
  }
  QStringList m_extensions;
  QString m_shown, m_before;  // the name field's text, and the one before it
};

bool UsableFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  // The program's own folder is never where a user keeps files; an empty
  // remembered folder used to land there through the working directory.
  const auto own = std::filesystem::weakly_canonical(qv::ProgramFolder(), ec);
  return ec || std::filesystem::weakly_canonical(folder, ec) != own;
}

}  // namespace

CFileDialog::CFileDialog(BOOL open, const std::string& defaultExt, const std::string& fileName, DWORD flags,
                         const std::string& filter, CWnd* parent)
    : m_flags(flags),
      m_open(open),
      m_defaultExt(defaultExt),
      m_fileName(fileName),
      m_filter(filter),
      m_parent(parent) {}

std::vector<std::pair<std::string, std::string>> CFileDialog::ParseFilter(const std::string& filter) {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < filter.size()) {
    const std::size_t bar = filter.find('|', start);
    const std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (part.empty()) break;  // "||" ends the list
    parts.push_back(part);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) out.emplace_back(parts[i], parts[i + 1]);
  return out;
}

std::string CFileDialog::Kind() const {
  std::string kind = m_defaultExt;
  if (kind.empty()) {
    const auto filters = ParseFilter(m_filter);
    if (!filters.empty())
      kind = PlainExtension(std::string_view(filters.front().second).substr(0, filters.front().second.find(';')));
  }
  for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kind.empty() ? std::string("any") : kind;
}

std::string CFileDialog::StartFolder() const {
  if (UsableFolder(m_initialDir)) return m_initialDir;
  const std::string last = qv::AppProfile().GetString(kFolderSection, Kind());
  if (UsableFolder(last)) return last;
  return QDir::homePath().toStdString();
}

std::intptr_t CFileDialog::DoModal() {
  SaveFileDialog dlg(ParentWidget(m_parent), Q(m_title), Q(StartFolder()));
  dlg.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dlg.setFileMode(!m_open                                 ? QFileDialog::AnyFile
                  : (m_flags & OFN_ALLOWMULTISELECT) != 0 ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, (m_flags & OFN_OVERWRITEPROMPT) == 0);
  dlg.setDefaultSuffix(Q(m_defaultExt));
  QStringList filters;
  // A name typed without an extension takes the chosen type's ("*.mid" gives
  // ".mid"), so that the file is named, and the overwrite asked, for what is
  // written.
  QStringList suffixes, extensions;
  for (const auto& [name, pattern] : ParseFilter(m_filter)) {
    for (const QString& one : Q(pattern).split(';', Qt::SkipEmptyParts))
      if (const std::string ext = PlainExtension(one.toStdString()); !ext.empty()) extensions << Q(ext);
    QString p = Q(pattern);
    p.replace(';', ' ');
    // The name often repeats the pattern already; the dialog needs it once.
    filters << (Q(name).contains('(') ? Q(name).section('(', 0, 0).trimmed() : Q(name)) + " (" + p + ")";
    // A list of patterns names its type by the first.
    const std::string ext = PlainExtension(std::string_view(pattern).substr(0, pattern.find(';')));
    suffixes << Q(ext.empty() ? m_defaultExt : ext);
  }
  if (!m_open && !m_defaultExt.empty())
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &filters, &suffixes](const QString& filter) {
      if (const qsizetype i = filters.indexOf(filter); i >= 0) dlg.setDefaultSuffix(suffixes[i]);
    });
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    if (m_nFilterIndex >= 1 && m_nFilterIndex <= filters.size()) {
      dlg.selectNameFilter(filters[m_nFilterIndex - 1]);
      if (!m_open && !m_defaultExt.empty()) dlg.setDefaultSuffix(suffixes[m_nFilterIndex - 1]);
    }
  }
  if (!m_fileName.empty()) dlg.selectFile(Q(m_fileName));
  if (!m_open) dlg.KeepTypedNames(extensions);
  if (dlg.exec() != QDialog::Accepted) return IDCANCEL;
  m_paths.clear();
  for (const QString& f : dlg.selectedFiles()) m_paths.push_back(f.toStdString());
  if (!m_paths.empty())
    qv::AppProfile().WriteString(kFolderSection, Kind(), std::filesystem::path(m_paths.front()).parent_path().string());
  const qsizetype index = filters.indexOf(dlg.selectedNameFilter());
  if (index >= 0) m_nFilterIndex = static_cast<int>(index) + 1;
  return m_paths.empty() ? IDCANCEL : IDOK;
}

std::string CFileDialog::GetFileName() const {
  const std::string path = GetPathName();
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CFileDialog::GetFileExt() const {
  const std::string name = GetFileName();
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::optional<std::string> BrowseForFolder(CWnd* parent, const std::string& title, const std::string& initial) {
  const QString dir = QFileDialog::getExistingDirectory(ParentWidget(parent), Q(title), Q(initial));
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

namespace {
QColor FromRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF ToRef(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
}  // namespace

CColorDialog::CColorDialog(COLORREF initial, DWORD /*flags*/, CWnd* parent) : m_color(initial), m_parent(parent) {}

std::intptr_t CColorDialog::DoModal() {
  if (m_customColors != nullptr)
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, FromRef(m_customColors[i]));
  QColorDialog dlg(FromRef(m_color), ParentWidget(m_parent));
  const bool ok = dlg.exec() == QDialog::Accepted;
  if (m_customColors != nullptr)
    for (int i = 0; i < 16; ++i) m_customColors[i] = ToRef(QColorDialog::customColor(i));
  if (!ok) return IDCANCEL;
  m_color = ToRef(dlg.selectedColor());
  return IDOK;
}

CFontDialog::CFontDialog(const FontChoice& initial, DWORD flags, CWnd* parent)
    : m_choice(initial), m_flags(flags), m_parent(parent) {}

std::intptr_t CFontDialog::DoModal() {
  QFont font(Q(m_choice.face));
  font.setPointSizeF(m_choice.pointSizeTenths / 10.0);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(m_choice.weight / 10 * 10, 100, 900)));
  font.setItalic(m_choice.italic);
  font.setUnderline(m_choice.underline);
  font.setStrikeOut(m_choice.strikeOut);
  QFontDialog dlg(font, ParentWidget(m_parent));
  if (dlg.exec() != QDialog::Accepted) return IDCANCEL;
  const QFont f = dlg.selectedFont();
  m_choice.face = f.family().toStdString();
  m_choice.pointSizeTenths = static_cast<int>(f.pointSizeF() * 10 + 0.5);
  m_choice.weight = f.weight();
  m_choice.italic = f.italic();
  if ((m_flags & CF_EFFECTS) != 0) {
    m_choice.underline = f.underline();
    m_choice.strikeOut = f.strikeOut();
  }
  return IDOK;
}

int DoPrintSetup(QPrinter& printer, CWnd* parent) {
  QPageSetupDialog dlg(&printer, ParentWidget(parent));
  return dlg.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
