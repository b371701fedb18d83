/*
 * Checks a built Debian package from the outside: by unpacking it, by asking packaging and
 * documentation tools about it, and by running the command-line tool it holds. Qt Test calls
 * initTestCase first, which fills three temporary trees with the package's files, its control
 * files and a fresh install of the same build. The tests then read those trees, so none of them
 * may change a file there. A slot ending in _data supplies rows for the slot of the same name
 * without that ending. External programs go through DebianPackage::run and are mostly judged by
 * exit code and captured output.
 */
#include <DebianPackage.h>
#include <ExportGenerator.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// The metainfo file has to carry this id and be named after it; metainfo_describes_this_release
// checks both.
const QString APPSTREAM_ID = u"com.brackenfold.Vellumine"_s;
const QString METAINFO = u"usr/share/metainfo/com.brackenfold.Vellumine.metainfo.xml"_s;
const QString DESKTOP_ENTRY = u"usr/share/applications/vellumine.desktop"_s;
const QString CLI = u"usr/bin/vellumine-cli"_s;
const QString CLI_MANUAL = u"usr/share/man/man1/vellumine-cli.1.gz"_s;

// The files and symbolic links under `root`, as paths relative to it, sorted.
QStringList files_under(const QString& root)
{
    QStringList files;
    const QDir base(root);
    // QDir::System is what lets a symbolic link with a missing target be listed, and such a link
    // is likely in a tree unpacked away from /. Empty directories do not show up in the result.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << base.relativeFilePath(it.next());
    }
    // Directory order is unspecified; without sorting, two equal trees could compare as different.
    files.sort();
    return files;
}

// The package names of a Depends field; of alternatives ("a | b") each one.
QStringList depended_packages(const QString& field)
{
    QStringList names;
    static const QRegularExpression separator(u"[,|]"_s);
    for (const QString& relation : field.split(separator, Qt::SkipEmptyParts)) {
        // Trimming comes first, as a leading space would make the first section empty. Then the
        // version and the architecture qualifier are cut off: "libc6 (>= 2.38), a:any | b" gives
        // "libc6", "a" and "b".
        names << relation.trimmed().section(u' ', 0, 0).section(u':', 0, 0);
    }
    return names;
}

// A manual page as `man` shows it, in plain ASCII and wide enough for every
// paragraph's tag to stay on its line, split into its sections by their
// unindented headings. `warnings` gets what groff complained about.
QHash<QString, QStringList> manual_sections(const QString& page, QString* warnings)
{
    // Starts from the caller's environment so that PATH and the like still hold for man and the
    // programs it starts.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C"_s);
    // A narrower page would push long tags onto lines of their own or wrap them, and tags_name
    // looks at single lines.
    environment.insert(u"MANWIDTH"_s, u"200"_s);
    environment.remove(u"MANPAGER"_s);
    environment.remove(u"PAGER"_s);
    // --local-file makes man read the given path instead of searching for an installed page of
    // that name. The exit code is not looked at here: callers notice a failed run by text in
    // `warnings` or by sections that are missing.
    const DebianPackage::Run shown = DebianPackage::run(
        u"man"_s, {u"--warnings"_s, u"--pager=cat"_s, u"--local-file"_s, page}, environment);
    *warnings = QString::fromUtf8(shown.err);
    QHash<QString, QStringList> sections;
    QString current;
    for (const QString& line : QString::fromUtf8(shown.out).split(u'\n')) {
        // A heading starts in the first column, body text is indented. "SYNOPSIS" becomes the
        // current key, and the indented lines after it are collected under it. The page's header
        // and footer lines are unindented too, so they merely become keys that no caller asks for.
        if (!line.isEmpty() && !line.front().isSpace()) {
            current = line.trimmed();
        } else if (!current.isEmpty()) {
            // Kept with its indentation, which tags_name needs to tell a tag from the text below
            // it.
            sections[current] << line;
        }
    }
    return sections;
}

// Whether one of `lines` is a paragraph's tag (indented as tags are) that
// names `word` as one of its comma- or space-separated items, or as the head
// of an item like "--query=QUERY".
bool tags_name(const QStringList& lines, const QString& word)
{
    // Exactly seven spaces and then a visible character: the deeper indented text of a tagged
    // paragraph does not match.
    static const QRegularExpression tag_line(u"^ {7}(\\S.*)$"_s);
    // The equals sign is a separator so that "--query=QUERY" yields "--query" and "QUERY".
    static const QRegularExpression item_separator(u"[ ,=]+"_s);
    for (const QString& line : lines) {
        const QRegularExpressionMatch tag = tag_line.match(line);
        // Items are compared whole. "       -h, --help" is captured as "-h, --help" and split into
        // "-h" and "--help", so "-h" is found but "--hel" is not.
        if (tag.hasMatch() && tag.captured(1).split(item_separator).contains(word)) {
            return true;
        }
    }
    return false;
}

// Titles carry local times; both tools are given the same zone.
QProcessEnvironment utc_environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TZ"_s, u"UTC"_s);
    return environment;
}

} // namespace

// The Debian package as a user gets it: its name, its control fields and
// dependencies, that it runs no maintainer script of its own, that it holds what
// `cmake --install` installs, and that Debian's checkers accept it; and the
// unpacked command-line tool working from the package's files.
class TestDebianPackage final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the slots by name through the meta-object; renaming a test means renaming its
    // _data slot along with it. If initTestCase fails, the tests after it are not run.
    void initTestCase();

    void only_package_has_debian_name();
    void control_fields_data();
    void control_fields();
    void depends_data();
    void depends();
    void no_maintainer_scripts();
    void holds_what_install_installs();
    void holds_program_files_data();
    void holds_program_files();

    void lintian_reports_no_error();
    void metadata_validates_data();
    void metadata_validates();
    void metainfo_describes_this_release();
    void desktop_entry_opens_exports_data();
    void desktop_entry_opens_exports();
    void viewer_manual_names_its_files();
    void changelog_names_this_version();
    void cli_manual_covers_the_usage();

    void unpacked_cli_prints_version();
    void unpacked_cli_lists_export_data();
    void unpacked_cli_lists_export();

private:
    // The path must not begin with a slash: QDir::filePath returns an absolute path unchanged, and
    // the test would then look at the machine's own files instead of the package's.
    QString unpacked(const QString& relative_path) const
    {
        return QDir(m_root.path()).filePath(relative_path);
    }
    QString control_field(const QString& name) const;

    QTemporaryDir m_root;      // the package's files, unpacked
    QTemporaryDir m_control;   // its control files
    QTemporaryDir m_installed; // `cmake --install` of the package's build, under usr/
    // Input for the unpacked tool, written by unpacked_cli_lists_export_data. The rows carry paths
    // into it, so it has to outlive that method.
    QTemporaryDir m_exports;
};

void TestDebianPackage::initTestCase()
{
    QVERIFY(m_root.isValid() && m_control.isValid() && m_installed.isValid() &&
            m_exports.isValid());
    // Checked before unpacking so that a package not yet built is reported with the script that
    // builds it, not as an unpacking error.
    QVERIFY2(QFileInfo::exists(DebianPackage::path()),
             qPrintable(
                 u"no package %1: scripts/build-package.sh makes it"_s.arg(DebianPackage::path())));

    // The result is an error text; empty means success.
    const QString unpack_error = DebianPackage::unpack(m_root.path());
    QVERIFY2(unpack_error.isEmpty(), qPrintable(unpack_error));
    const DebianPackage::Run control = DebianPackage::run(
        u"dpkg-deb"_s, {u"--control"_s, DebianPackage::path(), m_control.path()});
    QVERIFY2(control.exit_code == 0, control.err.constData());

    // The prefix ends in usr because the package's paths begin with usr/. Installed straight into
    // the directory, "bin/vellumine" would be compared with "usr/bin/vellumine" and no path would
    // match.
    const DebianPackage::Run install =
        DebianPackage::run(QStringLiteral(VELLUMINE_CMAKE_COMMAND),
                           {u"--install"_s, DebianPackage::build_dir(), u"--prefix"_s,
                            QDir(m_installed.path()).filePath(u"usr"_s)});
    QVERIFY2(install.exit_code == 0, install.out.constData());

    qInfo().noquote() << u"%1 holds:\n%2"_s.arg(DebianPackage::path(),
                                                files_under(m_root.path()).join(u'\n'));
}

// Asked for a single field, dpkg-deb prints its value without the name; trimming drops the final
// newline. An absent field gives an empty text, which then fails the caller's check.
QString TestDebianPackage::control_field(const QString& name) const
{
    return QString::fromUtf8(
        DebianPackage::run(u"dpkg-deb"_s, {u"--field"_s, DebianPackage::path(), name})
            .out.trimmed());
}

void TestDebianPackage::only_package_has_debian_name()
{
    // The whole list is compared, so a package left over in the build directory from another
    // version fails the test just as a wrong name does.
    const QStringList packages =
        QDir(DebianPackage::build_dir()).entryList({u"*.deb"_s}, QDir::Files);
    QCOMPARE(packages, QStringList{DebianPackage::file_name()});
}

void TestDebianPackage::control_fields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("name") << u"Package"_s << u"vellumine"_s;
    // Compared exactly: a suffix that packaging adds to the build's version, such as a Debian
    // revision, would fail this row.
    QTest::newRow("version") << u"Version"_s << QStringLiteral(VELLUMINE_VERSION);
    QTest::newRow("architecture") << u"Architecture"_s << DebianPackage::architecture();
    QTest::newRow("section") << u"Section"_s << u"utils"_s;
    QTest::newRow("priority") << u"Priority"_s << u"optional"_s;
}

void TestDebianPackage::control_fields()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QCOMPARE(control_field(field), value);
}

void TestDebianPackage::depends_data()
{
    // One package per row, so that each missing dependency is reported by its own name.
    QTest::addColumn<QString>("package");

    // The fonts are found by family name at run time, so no library names them.
    QTest::newRow("Inter, the window's font") << u"fonts-inter"_s;
    QTest::newRow("Noto, the pages' scripts") << u"fonts-noto-core"_s;
    QTest::newRow("Noto, ideographs") << u"fonts-noto-cjk"_s;
    QTest::newRow("Noto, emoji") << u"fonts-noto-color-emoji"_s;
    // What dpkg-shlibdeps finds in the executables.
    QTest::newRow("C library") << u"libc6"_s;
    QTest::newRow("Qt Widgets") << u"libqt6widgets6"_s;
    QTest::newRow("Qt WebEngine Widgets") << u"libqt6webenginewidgets6"_s;
    // Debian puts a library's ABI version into its package name, as in libzip4 or libre2-9. Since
    // names are matched whole, building against a release with another ABI version means changing
    // such rows.
    QTest::newRow("ZIP archives") << u"libzip4"_s;
    QTest::newRow("Markdown") << u"libmd4c0"_s;
    QTest::newRow("regular expressions of canvas edits") << u"libre2-9"_s;
}

void TestDebianPackage::depends()
{
    QFETCH(QString, package);
    const QString field = control_field(u"Depends"_s);
    // Membership in the list, not a search in the text: "fonts-noto-core" does not satisfy a
    // search for "fonts-noto". A failure shows the whole field.
    QVERIFY2(depended_packages(field).contains(package), qPrintable(field));
}

void TestDebianPackage::no_maintainer_scripts()
{
    // The menu, icon and manual page caches are refreshed by the dpkg triggers
    // of the packages that keep them; the package itself runs nothing.
    QStringList control_files = QDir(m_control.path()).entryList(QDir::Files | QDir::Hidden);
    control_files.sort();
    // Equality rules out more than scripts: a conffiles, triggers or shlibs file among the control
    // files would fail here too.
    QCOMPARE(control_files, (QStringList{u"control"_s, u"md5sums"_s}));
}

// Compares paths in both directions, so a file missing from the package fails and so does one that
// packaging alone added. Contents are not compared.
void TestDebianPackage::holds_what_install_installs()
{
    // Whatever the build installs comes along, MathJax's copy included when
    // the build has one.
    QCOMPARE(files_under(m_root.path()), files_under(m_installed.path()));
}

void TestDebianPackage::holds_program_files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("viewer") << u"usr/bin/vellumine"_s << true;
    QTest::newRow("command-line tool") << CLI << true;
    QTest::newRow("window icon") << u"usr/share/vellumine/images/icon.ico"_s << false;
    QTest::newRow("resource marker") << u"usr/share/vellumine/vellumine-resources"_s << false;
    QTest::newRow("menu entry") << DESKTOP_ENTRY << false;
    QTest::newRow("menu icon") << u"usr/share/icons/hicolor/256x256/apps/vellumine.png"_s << false;
    QTest::newRow("scalable menu icon")
        << u"usr/share/icons/hicolor/scalable/apps/vellumine.svg"_s << false;
    QTest::newRow("AppStream description") << METAINFO << false;
    QTest::newRow("manual of the tool") << CLI_MANUAL << false;
    QTest::newRow("manual of the viewer") << u"usr/share/man/man1/vellumine.1.gz"_s << false;
    QTest::newRow("copyright") << u"usr/share/doc/vellumine/copyright"_s << false;
    QTest::newRow("change log") << u"usr/share/doc/vellumine/changelog.gz"_s << false;
}

void TestDebianPackage::holds_program_files()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(unpacked(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    // Checked both ways: a program without its execute permission fails, and so does a data file
    // that has one.
    QCOMPARE(file.isExecutable(), executable);
}

void TestDebianPackage::lintian_reports_no_error()
{
    // A display limit of 0 means no limit, so the report holds every occurrence of a tag, and
    // --display-info adds the informational ones. With --fail-on error, warnings leave the exit
    // code at zero.
    const DebianPackage::Run lintian =
        DebianPackage::run(u"lintian"_s, {u"--fail-on"_s, u"error"_s, u"--tag-display-limit"_s,
                                          u"0"_s, u"--display-info"_s, DebianPackage::path()});
    const QString report = QString::fromUtf8(lintian.out);
    // Warnings and notes are listed in the log; errors fail.
    if (!report.trimmed().isEmpty()) {
        qInfo().noquote() << u"lintian:\n"_s + report.trimmed();
    }
    QVERIFY2(lintian.exit_code == 0, qPrintable(report + QString::fromUtf8(lintian.err)));
    // MultilineOption lets ^ match at the start of each line. Without it, an "E: " line that
    // follows a "W: " line would go unnoticed.
    static const QRegularExpression error_line(u"^E: "_s, QRegularExpression::MultilineOption);
    QVERIFY2(!report.contains(error_line), qPrintable(report));
}

void TestDebianPackage::metadata_validates_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    // --no-net keeps the result independent of a network connection, and --explain puts the
    // reasons into the output shown on failure. The unpacked paths are ready here, as initTestCase
    // runs before the _data slots.
    QTest::newRow("AppStream file")
        << u"appstreamcli"_s
        << QStringList{u"validate"_s, u"--no-net"_s, u"--explain"_s, unpacked(METAINFO)};
    // The metainfo together with the menu entry and icon it refers to.
    QTest::newRow("AppStream, the unpacked tree")
        << u"appstreamcli"_s
        << QStringList{u"validate-tree"_s, u"--no-net"_s, u"--explain"_s, m_root.path()};
    QTest::newRow("menu entry") << u"desktop-file-validate"_s
                                << QStringList{unpacked(DESKTOP_ENTRY)};
}

void TestDebianPackage::metadata_validates()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const DebianPackage::Run validation = DebianPackage::run(program, arguments);
    // Both streams are shown, since the validators may report on either one.
    QVERIFY2(validation.exit_code == 0, (validation.out + validation.err).constData());
}

void TestDebianPackage::metainfo_describes_this_release()
{
    QFile file(unpacked(METAINFO));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString id;
    QString launchable;
    QString newest_release;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        // The first id in the document is taken as the component's own; later ones, such as an id
        // nested in another element, are passed over.
        if (xml.name() == u"id"_s && id.isEmpty()) {
            id = xml.readElementText();
        } else if (xml.name() == u"launchable"_s) {
            launchable = xml.readElementText();
        } else if (xml.name() == u"release"_s && newest_release.isEmpty()) {
            // The first release element counts as the newest, so a new release has to be entered
            // above the older ones. The enclosing "releases" element does not match, as names are
            // compared whole.
            newest_release = xml.attributes().value(u"version"_s).toString();
        }
    }
    // atEnd() is also true after a parse error, so this tells a complete read from one that broke
    // off. readElementText raises such an error if it meets a child element.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(id, APPSTREAM_ID);
    QCOMPARE(QFileInfo(METAINFO).fileName(), id + u".metainfo.xml"_s);
    // The launchable has to name the menu entry by its file name, vellumine.desktop, without a
    // directory.
    QCOMPARE(launchable, QFileInfo(DESKTOP_ENTRY).fileName());
    QCOMPARE(newest_release, QStringLiteral(VELLUMINE_VERSION));
}

void TestDebianPackage::desktop_entry_opens_exports_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Any number of local files, as paths (%F), so the program reads them.
    QTest::newRow("the files it is given") << u"Exec"_s << u"vellumine %F"_s;
    // What a file manager offers to open with Vellumine: the export's ZIP
    // archive and its conversations.json.
    QTest::newRow("ZIP and JSON files") << u"MimeType"_s << u"application/zip;application/json;"_s;
}

void TestDebianPackage::desktop_entry_opens_exports()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFile file(unpacked(DESKTOP_ENTRY));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Collects each line with the key, so that an absent key and a repeated one both fail the
    // comparison with a one-item list. Groups are not told apart: an Exec in an additional action
    // group would count as a second value.
    QStringList values;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(key + u'='))
            values << line.mid(key.size() + 1);
    }
    QCOMPARE(values, QStringList{value});
}

void TestDebianPackage::viewer_manual_names_its_files()
{
    QString warnings;
    const QHash<QString, QStringList> sections =
        manual_sections(unpacked(u"usr/share/man/man1/vellumine.1.gz"_s), &warnings);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    // simplified() removes the indentation and blank lines that the section still has.
    QCOMPARE(sections.value(u"SYNOPSIS"_s).join(u' ').simplified(), u"vellumine [FILE...]"_s);
    // Joined into one line with single spaces, so that a phrase is found even where man wrapped
    // the line inside it or widened its spaces to justify it.
    const QString description = sections.value(u"DESCRIPTION"_s).join(u' ').simplified();
    for (const QString& way : {u"dropped onto the window"_s, u"named on the command line"_s,
                               u"A file manager offers Vellumine"_s}) {
        QVERIFY2(description.contains(way), qPrintable(way));
    }
}

void TestDebianPackage::changelog_names_this_version()
{
    // --stdout leaves the compressed file in place. Replacing it would change the tree that
    // holds_what_install_installs and holds_program_files look at.
    const DebianPackage::Run changelog =
        DebianPackage::run(u"gzip"_s, {u"--decompress"_s, u"--stdout"_s,
                                       unpacked(u"usr/share/doc/vellumine/changelog.gz"_s)});
    QCOMPARE(changelog.exit_code, 0);
    const QString first_line = QString::fromUtf8(changelog.out).section(u'\n', 0, 0);
    // For a version 1.2.0 the line has to begin with "vellumine (1.2.0) ". The closing parenthesis
    // keeps 1.2.01 or 1.2.0-1 from passing.
    QVERIFY2(first_line.startsWith(u"vellumine (%1) "_s.arg(QStringLiteral(VELLUMINE_VERSION))),
             qPrintable(first_line));
}

void TestDebianPackage::cli_manual_covers_the_usage()
{
    QString warnings;
    const QHash<QString, QStringList> sections = manual_sections(unpacked(CLI_MANUAL), &warnings);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    // value() gives an empty list for a section that is not there; the next check fails when both
    // are missing or empty.
    const QStringList described = sections.value(u"COMMANDS"_s) + sections.value(u"OPTIONS"_s);
    QVERIFY(!described.isEmpty());

    // Every command and option of the tool's own usage text, and the two it
    // understands alone, has a paragraph.
    const DebianPackage::Run help = DebianPackage::run(unpacked(CLI), {u"--help"_s});
    QCOMPARE(help.exit_code, 0);
    const QString usage = QString::fromUtf8(help.out);
    QStringList words{u"help"_s, u"--help"_s, u"-h"_s, u"--version"_s, u"--"_s};
    // Takes the word after the tool's name on usage lines indented by two spaces: "  vellumine-cli
    // export ..." gives "export".
    static const QRegularExpression command(u"^  vellumine-cli (\\w+)"_s,
                                            QRegularExpression::MultilineOption);
    for (auto it = command.globalMatch(usage); it.hasNext();) {
        words << it.next().captured(1);
    }
    // Stops before an equals sign, so "--query=QUERY" gives "--query", the form tags_name splits
    // out of the manual's tag.
    static const QRegularExpression option(u"(--\\w+)"_s);
    for (auto it = option.globalMatch(usage); it.hasNext();) {
        words << it.next().captured(1);
    }
    words.removeDuplicates();
    // Shows that both patterns still fit the usage text. If its layout changed and they matched
    // nothing, the loop below would check just the fixed words and pass.
    QVERIFY(words.contains(u"export"_s) && words.contains(u"--query"_s));
    for (const QString& word : words) {
        QVERIFY2(tags_name(described, word), qPrintable(word));
    }

    // Success, a failed load and a usage error.
    const QStringList exit_status = sections.value(u"EXIT STATUS"_s);
    // The manual lists each exit code as a paragraph's tag, so the same search serves for them.
    for (const QString& code : {u"0"_s, u"1"_s, u"2"_s}) {
        QVERIFY2(tags_name(exit_status, code), qPrintable(code));
    }
}

void TestDebianPackage::unpacked_cli_prints_version()
{
    const DebianPackage::Run version = DebianPackage::run(unpacked(CLI), {u"--version"_s});
    QCOMPARE(version.exit_code, 0);
    // Anything on standard error fails the test, even when the exit code is 0.
    QCOMPARE(version.err, QByteArray());
    // The macro has to expand to a string literal, as it is joined with its neighbours at compile
    // time.
    QCOMPARE(version.out, QByteArray("vellumine-cli " VELLUMINE_VERSION "\n"));
}

void TestDebianPackage::unpacked_cli_lists_export_data()
{
    QTest::addColumn<QString>("export_file");
    QTest::addColumn<QByteArray>("expected");

    // Two conversations, each with one message; the list puts the newer first.
    const auto conversation = [](const QString& title, double create_time) {
        const QJsonObject message{
            {u"author"_s, QJsonObject{{u"role"_s, u"user"_s}}},
            {u"create_time"_s, create_time},
            {u"content"_s, QJsonObject{{u"content_type"_s, u"text"_s},
                                       {u"parts"_s, QJsonArray{u"Hello from %1"_s.arg(title)}}}}};
        // The smallest tree with a message: a root without one and a single child, linked in both
        // directions through "children" and "parent".
        const QJsonObject mapping{{u"root"_s, QJsonObject{{u"id"_s, u"root"_s},
                                                          {u"message"_s, QJsonValue::Null},
                                                          {u"parent"_s, QJsonValue::Null},
                                                          {u"children"_s, QJsonArray{u"first"_s}}}},
                                  {u"first"_s, QJsonObject{{u"id"_s, u"first"_s},
                                                           {u"message"_s, message},
                                                           {u"parent"_s, u"root"_s},
                                                           {u"children"_s, QJsonArray{}}}}};
        return QJsonObject{
            {u"title"_s, title}, {u"create_time"_s, create_time}, {u"mapping"_s, mapping}};
    };
    const QString json = QDir(m_exports.path()).filePath(u"conversations.json"_s);
    QFile file(json);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The older conversation is written first, so the expected order comes about only if the tool
    // sorts.
    file.write(QJsonDocument(QJsonArray{conversation(u"Older"_s, 1700000000),
                                        conversation(u"Newer"_s, 1700000300)})
                   .toJson());
    // Closing writes out buffered data before another process reads the file.
    file.close();
    // 1700000000 is 14 November 2023, 22:13:20 in UTC, and 300 seconds more make it 22:18:20. In
    // another time zone these texts would differ, hence utc_environment for the run.
    QTest::newRow("hand-made conversations.json")
        << json
        << QByteArray("[\"Newer @ 14/11/2023 @ 22:18:20\",\"Older @ 14/11/2023 @ 22:13:20\"]\n");

    // A generated archive in the current layout, with sharded files: its list
    // is whatever the build tree's tool gives for it.
    const QString zip = QDir(m_exports.path()).filePath(u"export.zip"_s);
    // The seed is fixed so that a failure can be repeated with the same archive.
    QVERIFY(ExportGenerator::write(zip, {u"--conversations"_s, u"5"_s, u"--messages"_s, u"3"_s,
                                         u"--seed"_s, u"17"_s, u"--shards"_s, u"2"_s}));
    const DebianPackage::Run built = DebianPackage::run(QStringLiteral(VELLUMINE_CLI_EXECUTABLE),
                                                        {u"list"_s, zip}, utc_environment());
    QCOMPARE(built.exit_code, 0);
    // Makes sure the reference is a real list of the five generated conversations; otherwise two
    // tools failing alike with empty output would agree.
    QCOMPARE(QJsonDocument::fromJson(built.out).array().size(), 5);
    QTest::newRow("generated export.zip, sharded") << zip << built.out;
}

void TestDebianPackage::unpacked_cli_lists_export()
{
    QFETCH(QString, export_file);
    QFETCH(QByteArray, expected);
    // Needs the same environment as the reference run in the _data slot, as the outputs are
    // compared byte for byte.
    const DebianPackage::Run listed =
        DebianPackage::run(unpacked(CLI), {u"list"_s, export_file}, utc_environment());
    QCOMPARE(listed.exit_code, 0);
    QCOMPARE(listed.err, QByteArray());
    QCOMPARE(listed.out, expected);
}

// Creates a QCoreApplication, so the tests run without a display. The .moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestDebianPackage)
#include "test_debian_package.moc"
