#pragma once

namespace kesoru {

// What a status means to the user; every badge, figure, amount colour and message strip comes
// from one of them. Kept free of any widget so view models can say it too.
enum class StatusTone { Success, Warning, Danger, Info, Neutral };

} // namespace kesoru
