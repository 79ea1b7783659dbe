/* libcore: the proxy core loaded in process by the client.
 *
 * Texts are NUL-terminated UTF-8. Arguments are only read during the call.
 * Every returned text belongs to the caller, who releases it exactly once
 * with free() (CoTaskMemFree in the Windows build).
 *
 * Delays are counted in units of 0.2 ms; a successful probe is at least 1,
 * a failed one is zero or negative. All functions recover from internal
 * errors: a bad configuration gives an error text, never a crash. */
#ifndef ORVEL_LIBCORE_H
#define ORVEL_LIBCORE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Directory of the client executable (rule files are looked up there); the
 * second text is reserved and ignored. */
void InitEnv(char* exeDir, char* unused);

/* Applies the library's soft limit on its heap. */
void SetMemoryLimit(void);

/* Runs an Xray-format configuration. Returns "" once every inbound listens,
 * else the reason it could not start. A core already running is stopped
 * first. */
char* StartCore(char* configJson);

/* Stops the running core. Returns "" or a note; afterwards no core runs. */
char* StopCore(void);

/* "download,upload": bytes moved through the running core's inbounds since
 * it started ("0,0" when none runs). */
char* GetTraffic(void);

/* Delay of an HTTP GET of url made through the running core. */
long long MeasureDelay(char* url);

/* Delay of an HTTP GET of url made through a temporary core built from the
 * configuration's outbounds (its inbounds are not opened). The running core
 * is not touched. Safe to call from several threads at once. */
long long MeasureOutboundDelay(char* configJson, char* url);

/* A short version text, e.g. "libcore 0.2.0 (Xray-core 26.3.27)". */
char* LibVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVEL_LIBCORE_H */
