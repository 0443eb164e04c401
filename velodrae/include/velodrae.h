/* Velodrae: the physically modelled singing voice.
 *
 * The flat C interface of the package. The acoustic core (glottis, anatomy, airway network) is
 * internal; the voice_* functions on the opaque VoiceEngine handle are declared here as they land. */
#ifndef VELODRAE_H
#define VELODRAE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Number of articulators of the human voice, in the index order of articulation vectors and of
 * Segment targets 0..16. */
#define VELODRAE_ARTICULATOR_COUNT 17

#ifdef __cplusplus
}
#endif

#endif /* VELODRAE_H */
