/*
 * Posts the appointment's dictionary and reduces the REST client's answer to its error alone,
 * dropping the JSON and the response.
 */
#include "Classes/Managers/ZMAppointmentManager.h"

#include "Classes/Models/ZMAppointment.h"

void ZMAppointmentManager::createAppointment(const std::shared_ptr<ZMAppointment>& appointment, Completion completion)
{
    requestPath("appointment", appointment->dictionary(), "POST", [completion = std::move(completion)](std::optional<Json>, std::shared_ptr<const HTTPURLResponse>, OptionalError error) mutable {
        if (completion)
            std::move(completion)(std::move(error));
    });
}
