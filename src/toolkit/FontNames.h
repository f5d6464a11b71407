#pragma once

#include <QStringView>

// The faces the windows were drawn with, by the names each system knows them
// by. Windows has the faces themselves; on Linux their metric twins from the
// Liberation set stand in, named outright so the look does not hang on the
// machine's font substitutions.
namespace FontNames {

#ifdef Q_OS_WIN
// The window font and its narrow cut (Arial Narrow comes with Office, not
// with every Windows: useNarrowFace() falls back to Arial, condensed).
inline constexpr QStringView sans = u"Arial";
inline constexpr QStringView sansNarrow = u"Arial Narrow";
inline constexpr QStringView mono = u"Courier New";
inline constexpr QStringView serif = u"Times New Roman";
// The mark's Eta and Theta: the Symbol font shows them only for the Latin
// letters it maps to its own Greek, so the Greek capitals themselves are
// drawn in a face that has them.
inline constexpr QStringView greek = u"Times New Roman";
#else
inline constexpr QStringView sans = u"Liberation Sans";
inline constexpr QStringView sansNarrow = u"Liberation Sans Narrow";
inline constexpr QStringView mono = u"Liberation Mono";
inline constexpr QStringView serif = u"Liberation Serif";
inline constexpr QStringView greek = u"Liberation Serif";
#endif

} // namespace FontNames
