// The texts of the command TAVCHECK: its transcript lines and the report
// file's name. Code page 932 bytes written as escapes, each with its text
// beside it, as in texts.h. A line names the status, the text's handle and
// the text as drawn.
#pragma once

namespace tav::text {

// \nok %s %s
inline constexpr char kCheckOk[] = "\nok %s %s";
// \nstale %s %s -> %s (道路に沿って %+.3f m)
inline constexpr char kCheckStale[] = "\nstale %s %s -> %s (\x93\xb9\x98\x48\x82\xc9\x89\x88\x82\xc1\x82\xc4 %+.3f m)";
// \nstale %s %s -> %s
inline constexpr char kCheckStaleNoMove[] = "\nstale %s %s -> %s";
// \nstale %s %s -> (記入なし: %s)
inline constexpr char kCheckStaleNoLabel[] = "\nstale %s %s -> (\x8b\x4c\x93\xfc\x82\xc8\x82\xb5: %s)";
// \norphan %s %s (引き出し線がありません)
inline constexpr char kCheckOrphan[] = "\norphan %s %s (\x88\xf8\x82\xab\x8f\x6f\x82\xb5\x90\xfc\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1)";
// \nother road %s %s (引き出し線 %s はほかの道路のものです)
inline constexpr char kCheckOtherRoad[] = "\nother road %s %s (\x88\xf8\x82\xab\x8f\x6f\x82\xb5\x90\xfc %s \x82\xcd\x82\xd9\x82\xa9\x82\xcc\x93\xb9\x98\x48\x82\xcc\x82\xe0\x82\xcc\x82\xc5\x82\xb7)";
// \nduplicate %s %s (引き出し線 %s には文字 %s もあります)
inline constexpr char kCheckDuplicate[] = "\nduplicate %s %s (\x88\xf8\x82\xab\x8f\x6f\x82\xb5\x90\xfc %s \x82\xc9\x82\xcd\x95\xb6\x8e\x9a %s \x82\xe0\x82\xa0\x82\xe8\x82\xdc\x82\xb7)";
//  (引き出し線 %s は文字の高さ以内で最も近いものです)
inline constexpr char kCheckNearestLeader[] = " (\x88\xf8\x82\xab\x8f\x6f\x82\xb5\x90\xfc %s \x82\xcd\x95\xb6\x8e\x9a\x82\xcc\x8d\x82\x82\xb3\x88\xc8\x93\xe0\x82\xc5\x8d\xc5\x82\xe0\x8b\xdf\x82\xa2\x82\xe0\x82\xcc\x82\xc5\x82\xb7)";
// \n測点の文字 %d 個を照合します
inline constexpr char kCheckTextCount[] = "\n\x91\xaa\x93\x5f\x82\xcc\x95\xb6\x8e\x9a %d \x8c\xc2\x82\xf0\x8f\xc6\x8d\x87\x82\xb5\x82\xdc\x82\xb7";
// \n正しい %d 件、古い %d 件、引き出し線なし %d 件、ほかの道路 %d 件、重複 %d 件 (文字 %d 個)
inline constexpr char kCheckSummary[] = "\n\x90\xb3\x82\xb5\x82\xa2 %d \x8c\x8f\x81\x41\x8c\xc3\x82\xa2 %d \x8c\x8f\x81\x41\x88\xf8\x82\xab\x8f\x6f\x82\xb5\x90\xfc\x82\xc8\x82\xb5 %d \x8c\x8f\x81\x41\x82\xd9\x82\xa9\x82\xcc\x93\xb9\x98\x48 %d \x8c\x8f\x81\x41\x8f\x64\x95\xa1 %d \x8c\x8f (\x95\xb6\x8e\x9a %d \x8c\xc2)";
// C:\work\TAVCHECK.csv
inline constexpr char kCheckReportPath[] = "C:\\work\\TAVCHECK.csv";

}  // namespace tav::text
