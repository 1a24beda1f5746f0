#pragma once

#include "Classes/Managers/ZMBaseAPIManager.h"

#include <functional>
#include <memory>

class ZMAppointment;

// Asks the back end for an appointment.
class ZMAppointmentManager : public ZMBaseAPIManager {
    ZM_SHARED_MANAGER(ZMAppointmentManager)

public:
    using Completion = platform::dispatch::OnceCallback<void(OptionalError)>;

    // POST "appointment" with the appointment's dictionary; the completion gets the REST
    // client's error (nothing on success), once, on the main queue.
    void createAppointment(const std::shared_ptr<ZMAppointment>& appointment, Completion completion);
};
