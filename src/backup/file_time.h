#pragma once
// Times in the catalog: local date and time as a day count since 1899-12-30 00:00
// (integer part = date, fraction = time of day), at the 2-second resolution of a
// DOS time stamp.

#include <ctime>
#include <string>

namespace vantor::backup {

double dayCountFromTime(std::time_t t);
std::time_t timeFromDayCount(double days);
// The day count of a file's last-write time (even seconds); 0 when it cannot be read.
double fileDayCount(const std::string &path);
// The day count rounded to the 2-second resolution the catalog keeps.
double dosRounded(double days);
// Date and time as the logs show them ("yyyy-mm-dd hh:nn:ss", local time).
std::string formatDateTime(std::time_t t);
std::string formatDayCount(double days);

} // namespace vantor::backup
