// The names of the user running the program, from the password database (getpwuid): the
// account name ("jane") and the full name of its GECOS field ("Jane Doe", the account name
// when the field is empty). Safe on any thread.
#pragma once

#include <QString>

QString UserAccountName();
QString UserFullName();
