// composer SCORE OUT.xm -- turns a score into an XM module.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "click_check.h"
#include "score.h"
#include "synth.h"
#include "xm.h"

int main(int argc, char** argv)
{
    // Wrong usage exits with 2. Unreadable input, a parse error, clicking cuts or a failed write
    // each exit with 1.
    if (argc != 3) {
        std::cerr << "usage: composer SCORE OUT.xm\n";
        return 2;
    }
    const std::string score_path = argv[1];
    const std::string out_path = argv[2];

    std::ifstream in(score_path, std::ios::binary);
    if (!in) {
        std::cerr << score_path << ": cannot read the score\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    const auto parsed = composer::parse_score(text.str());
    if (parsed.error) {
        // The parser counts lines from 1 and reports the line it was reading when it failed, or
        // the pattern's own line when a pattern has no 'end'.
        std::cerr << score_path << ':' << parsed.error->line << ": " << parsed.error->message << '\n';
        return 1;
    }
    const composer::Score& score = parsed.score;

    const auto instruments = composer::synthesise_score(score);
    // The click check runs before the output file is opened, so a score with clicking cuts writes
    // nothing to out_path.
    const auto clicks = composer::click_check(score, instruments);
    if (!clicks.empty()) {
        for (const auto& click : clicks) std::cerr << score_path << ": click at " << composer::describe(click) << '\n';
        std::cerr << score_path << ": " << clicks.size() << " cuts would click: decay, release or fade the notes before\n";
        return 1;
    }
    const auto bytes = composer::write_xm(score, instruments);

    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream state is tested after close(), so a failure while flushing the buffered bytes is
    // caught as well as one during write().
    if (!out) {
        std::cerr << out_path << ": cannot write the module\n";
        std::remove(out_path.c_str());  // no half-written module for the build to trust
        return 1;
    }

    // song_duration gives nullopt when the walk finds a backward jump or a break that restarts the
    // song.
    const auto seconds = composer::song_duration(score);
    std::cout << out_path << ": " << score.order.size() << " positions, ";
    if (seconds) {
        std::cout << *seconds << " s\n";
    } else {
        std::cout << "loops forever\n";
    }
    return 0;
}
