#pragma once

#include <QByteArray>
#include <QMap>

namespace testutil {

// The samples of a Prometheus text exposition by series ("name{labels}"). Fails the test for a sample line whose
// family has no HELP and TYPE line before it, a name that is not a valid metric name or lacks the "veltrano_"
// prefix, a series given twice, or a value that is not a number.
using PrometheusSamples = QMap<QByteArray, double>;
PrometheusSamples parsePrometheusText(const QByteArray &text);

} // namespace testutil
