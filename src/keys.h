// The keys a terminal sends as escape sequences, decoded to the PC's key codes.
#pragma once

namespace quizgate {}  // namespace quizgate
