#pragma once

namespace platform::media {

// The audio session's record permission; it follows the microphone's capture permission.
enum class RecordPermission {
    Undetermined,
    Denied,
    Granted,
};

class AudioSession {
public:
    static RecordPermission recordPermission();
};

}
