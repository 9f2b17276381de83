/*
 * Converts between time_t and the catalog's day count since 1899-12-30 in local time, keeps only
 * even seconds, and formats both for logs. The conversions go through civil dates with two
 * day-number helpers, and kEpoch1899 moves their 1970-based day numbers to the catalog's base. The
 * way back ends in mktime, so the local zone and daylight saving apply in both directions.
 */
#include "backup/file_time.h"

#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace vantor::backup {

namespace {
// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Months count from March, so a leap day falls at the end of a year and January and February
  // belong to the year before. daysFromCivil(1970, 1, 1) gives 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int &y, unsigned &m, unsigned &d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The day number of the catalog's base date, -25569.
const long long kEpoch1899 = daysFromCivil(1899, 12, 30);
} // namespace

double dayCountFromTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  const long long days = daysFromCivil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                                       static_cast<unsigned>(tm.tm_mday)) -
                         kEpoch1899;
  // The odd second is dropped with & ~1, giving 2-second steps. 2000-01-01 12:00:01 gives 36526 +
  // 43200/86400 = 36526.5.
  const int seconds = tm.tm_hour * 3600 + tm.tm_min * 60 + (tm.tm_sec & ~1);
  return static_cast<double>(days) + seconds / 86400.0;
}

std::time_t timeFromDayCount(double days) {
  // A count that is not finite or lies far out of range gives time_t 0.
  if (!std::isfinite(days) || days < -700000 || days > 3000000) return 0;
  const double whole = std::floor(days);
  // Rounding the fraction can reach a full 86400 seconds, e.g. for a fraction of 0.999999999; that
  // rolls over to the next day.
  long long seconds = std::llround((days - whole) * 86400.0);
  long long dayNumber = static_cast<long long>(whole) + kEpoch1899;
  if (seconds >= 86400) {
    seconds -= 86400;
    ++dayNumber;
  }
  int y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(dayNumber, y, m, d);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = static_cast<int>(m) - 1;
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(seconds / 3600);
  tm.tm_min = static_cast<int>(seconds / 60 % 60);
  tm.tm_sec = static_cast<int>(seconds % 60);
  // -1 lets mktime decide daylight saving for that local date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

double fileDayCount(const std::string &path) {
  struct stat st {};
  // A file that cannot be stat'ed gives 0.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return dayCountFromTime(st.st_mtime);
}

// A round trip through time_t, which drops fractions of a second and odd seconds.
double dosRounded(double days) { return dayCountFromTime(timeFromDayCount(days)); }

std::string formatDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string formatDayCount(double days) { return formatDateTime(timeFromDayCount(days)); }

} // namespace vantor::backup
