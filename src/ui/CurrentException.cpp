#include "CurrentException.h"

#include <exception>
#include <new>

using namespace Qt::StringLiterals;

QString CurrentException::described()
{
    QString line;
    try {
        throw;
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
