#pragma once

#include <QString>

// The absolute path of a data file of the program: `relative_path` under the
// installed resource directory when the program runs installed, else under the
// current working directory. Whether the file exists is not tested.
QString resource_path(const QString& relative_path);

// resource_path() for an executable in `application_dir` run from
// `working_dir`; the installed form is told apart as described in the .cpp.
QString resource_path_for(const QString& relative_path, const QString& application_dir,
                          const QString& working_dir);

// The resource directory of the program in `application_dir` when it runs in
// its installed form; empty otherwise.
QString installed_resource_dir(const QString& application_dir);
