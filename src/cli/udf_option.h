#pragma once
// --udf and --udf-revision, as iso build and burn take them.

#include "cli/command.h"
#include "datadisc/udf_structures.h"

namespace vantor::cli {

inline datadisc::TUdfRevision takeUdfOption(Args& args) {
  const auto text = args.option("--udf-revision");
  const bool udf = args.flag("--udf");
  if (!text) return udf ? datadisc::TUdfRevision::V102 : datadisc::TUdfRevision::None;
  const datadisc::TUdfRevision revision = datadisc::udfRevisionFromText(*text);
  if (revision == datadisc::TUdfRevision::None)
    throw UsageError("--udf-revision takes 1.02 or 2.01, not \"" + *text + "\"");
  return revision;
}

} // namespace vantor::cli
