#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

// The Debian package that scripts/build-package.sh made in its build folder,
// VELLUMINE_PACKAGE_BUILD_DIR, and what the tests that check it run on it.
class DebianPackage final
{
public:
    // What a command printed on its two channels, with its exit code; -1 when it
    // did not start, crashed or did not end in time.
    struct Run
    {
        int exit_code = -1;
        QByteArray out;
        QByteArray err;
    };

    static Run
    run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        Run result;
        if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit) {
            process.kill();
            process.waitForFinished();
            result.err = process.readAllStandardError();
            return result;
        }
        result.exit_code = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    static QString architecture()
    {
        return QString::fromUtf8(
            run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed());
    }

    // vellumine_<version>_<architecture>.deb, the name Debian's tools give it.
    static QString file_name()
    {
        return QStringLiteral("vellumine_%1_%2.deb")
            .arg(QStringLiteral(VELLUMINE_VERSION), architecture());
    }

    static QString build_dir() { return QStringLiteral(VELLUMINE_PACKAGE_BUILD_DIR); }

    static QString path() { return QDir(build_dir()).filePath(file_name()); }

    // Unpacks the package's files into `root` as dpkg would install them under /,
    // but without running anything of the package. Gives dpkg-deb's complaint,
    // or nothing when it worked.
    static QString unpack(const QString& root)
    {
        const Run unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), path(), root});
        if (unpacked.exit_code == 0) {
            return {};
        }
        return QStringLiteral("dpkg-deb -x %1 failed: %2")
            .arg(path(), QString::fromUtf8(unpacked.err));
    }
};
