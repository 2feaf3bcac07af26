#pragma once

#include <utility>

#include <QList>
#include <QString>

// Pairs of audio codec id and display name ("PCMA/8000/1", "G.711 A-law").
using CodecNameList = QList<std::pair<QString, QString>>;
