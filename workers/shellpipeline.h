// The steps the uptime, process-count and process-list workers share: run a "/bin/sh -c"
// pipeline, drop one trailing line feed, and take a shell status above 0 as failure.
#pragma once

#include "workers/toolrunner.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Runs `pipeline` for `worker` and returns true with its output, less one trailing line feed.
// A run that did not end gives code -1 and the runner's text; a shell status above 0 gives that
// status as the code and "Process completed with error: %1".
bool runPipeline(QObject* worker, const QString& pipeline, const LogPlace& place, int& code, QString& error,
                 QByteArray& output);

// The number that a pipeline printed; empty output reads as 0.
bool pipelineNumber(const QByteArray& output, uint& value);

// runPipeline, then pipelineNumber: output that is no number gives code -2 and
// "Process completed with error: -2". The value is 0 on every failure.
uint runNumberPipeline(QObject* worker, const QString& pipeline, const LogPlace& place, int& code, QString& error);
