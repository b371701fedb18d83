#include "CurrentException.h"

#include <exception>
#include <new>
#include <QException>

using namespace Qt::StringLiterals;

QString CurrentException::described()
{
    QString line;
    try {
        throw;
    } catch (const QUnhandledException& wrapper) {
        // What QtConcurrent hands on from its pool's threads (the
        // statistics count on them), with the exception inside.
        if (!wrapper.exception())
            return u"an unexpected failure"_s;
        try {
            std::rethrow_exception(wrapper.exception());
        } catch (...) {
            return described();
        }
    } catch (const std::bad_alloc&) {
        line = u"there was not enough memory"_s;
    } catch (const std::exception& error) {
        line = QString::fromLocal8Bit(error.what());
    } catch (...) {
        line = u"an unexpected failure"_s;
    }
    // Some libraries' messages run over several lines.
    return line.replace(u'\n', u' ').replace(u'\r', u' ').trimmed();
}
