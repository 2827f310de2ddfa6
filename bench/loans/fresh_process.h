// Samples taken each in a fresh process of their own, as a user meets a
// program: fresh memory, nothing warmed up by an earlier sample.
#pragma once

#include <string>
#include <vector>

namespace kodrel::bench {

// Runs `program` with the arguments and reads the numbers it printed,
// separated by blanks; none when it failed. `peakKilobytes` becomes the larger
// of itself and the process's peak resident memory.
std::vector<double> RunFreshProcess(const std::string& program, const std::vector<std::string>& arguments,
                                    long& peakKilobytes);

double Median(std::vector<double> values);

// For a benchmark that runs its samples as fresh processes of itself: draws
// on Qt's offscreen platform when there is no display, and gives the path of
// its own program (empty when it cannot be known).
std::string PrepareSamplesOfThisProgram();

} // namespace kodrel::bench
