/*
 * A weston module for the tests: it lets a test list the compositor's desktop windows (title,
 * app_id, size, buffer size and scale, commits), ask one to close or to take a size, and read the
 * pixels the compositor holds for a window or shows on its output. Weston 10 and 14 give no client
 * a way to do any of this to another client's window. Built against weston 10 or 14 (WESTON_MAJOR).
 *
 * The test connects to the Unix socket $XDG_RUNTIME_DIR/window-control, writes one command line
 * and reads the answer until the module closes the connection:
 *   ping                  -> "pong"
 *   list                  -> one "window ID PID X Y WIDTH HEIGHT GEOMETRY_WIDTH GEOMETRY_HEIGHT
 *                            BUFFER_WIDTH BUFFER_HEIGHT SCALE FIRST_BUFFER_WIDTH FIRST_BUFFER_HEIGHT
 *                            MAPPED COMMITS FIRST_BUFFER_TIME MAX_WIDTH MAX_HEIGHT TITLE APP_ID"
 *                            line a desktop window (the maximum size the client set, 0 for none),
 *                            then "end": the
 *                            position and the surface's size in the compositor's logical pixels,
 *                            the window geometry (what a configure sizes: the surface with the
 *                            client's own decorations), the buffer in buffer pixels, the
 *                            CLOCK_MONOTONIC nanoseconds of the first commit with a buffer (0
 *                            before it), title and app_id in hex ("-" when unset)
 *   close ID              -> "ok": xdg_toplevel.close (or WM_DELETE_WINDOW for an X window)
 *   resize ID W H         -> "ok": a configure with that size
 *   state ID S W H        -> "ok": a configure with the state S (fullscreen, maximized or normal)
 *                            and that size (0 0 leaves the size to the client)
 *   ping ID               -> "sent": xdg_wm_base.ping to the window's client; "waiting" while an
 *                            earlier ping of the client has no pong yet (so a ping that answers
 *                            "sent" again tells that the one before it was answered)
 *   capture ID            -> "image W H" and W*H 32-bit 0x00RRGGBB pixels in host order, rows top to
 *                            bottom: the window's buffer as the compositor holds it, answered after
 *                            the repaint that hands the last buffer committed to the renderer
 *   first ID              -> the same for the window's first buffer, copied when it was committed
 *                            (a buffer not in shared memory: at the repaint that first shows it)
 *   output                -> the same for the first output's last repaint
 *   output-scale S        -> "ok": wl_output.scale S and done to every client of weston's outputs
 *                            (weston's own scale is left as it is: only what clients are told)
 *   enter ID N            -> "ok": wl_surface.enter of output N (WINDOW_CONTROL_EXTRA_OUTPUT_SCALE's
 *                            is 1) for the window's surface
 *   remove-output N       -> "ok": wl_registry.global_remove of output N; its objects stay
 *   output-event N S      -> "ok": wl_output.scale S and done on output N's objects, removed or not
 *   fractional ID V       -> "ok": wp_fractional_scale_v1.preferred_scale V (in 120ths) for the window
 *   stream ID N MS COUNT W H -> "ok": COUNT configures, N every MS milliseconds, of changing
 *                            sizes, the last one W x H
 *   streams               -> "streams N": how many configure streams are still running
 * Anything else, or a window that is gone, answers "error ..." in one line.
 *
 * Globals and behaviours weston 10 and 14 lack, chosen by weston's environment:
 *   WINDOW_CONTROL_FRACTIONAL_SCALE=1      wp_fractional_scale_manager_v1, its objects sent
 *                                          WINDOW_CONTROL_PREFERRED_SCALE (120ths) when made, if set
 *   WINDOW_CONTROL_DECORATION=client|server zxdg_decoration_manager_v1, answering that mode
 *   WINDOW_CONTROL_EXTRA_OUTPUT_SCALE=S    a further output (1600x1200) of scale S from the start,
 *                                          output 1 in the commands
 * NOTE: a further output is made only at the start and hidden from weston's own helpers (its shell
 * and keyboard), which hand every output they see back to weston, which takes it for its own and
 * aborts. A global made later would be announced to them as well: libwayland applies the global
 * filter to the registry's first listing and to binds, not to the announcement of a new global.
 *   WINDOW_CONTROL_FIRST_CONFIGURE=WxH     the first configure of every window sized W x H
 *
 * NOTE: weston drops its own reference to a buffer once it has repainted it; the renderer keeps
 * the pixels it shows, and its content size and copy are what this module reports. Weston 10
 * hands a committed buffer to the renderer at once, weston 14 at the next repaint of the output;
 * a capture therefore waits for that repaint on both.
 * NOTE: the compositor answers inside its own event loop, so a command never races a commit; a
 * send time-out keeps a test that stops reading from stalling the compositor.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pixman.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <sys/un.h>
#include <unistd.h>

#include <libweston/libweston.h>
#if WESTON_MAJOR >= 14
#include <libweston/desktop.h>
#else
#include <libweston-desktop/libweston-desktop.h>
#include <weston.h>
#endif

#include "fractional-scale-v1-server-protocol.h"
#include "xdg-decoration-unstable-v1-server-protocol.h"

struct tracked_surface {
	struct window_control *control;
	struct weston_surface *surface;
	unsigned id;
	unsigned commits;
	int first_buffer_width, first_buffer_height;
	uint64_t first_buffer_time; /* CLOCK_MONOTONIC nanoseconds of that commit */
	uint8_t *first_buffer_rgba; /* a copy of a desktop window's first buffer, or NULL */
	bool first_buffer_at_repaint; /* not shared memory: the renderer copies it at the next repaint */
	bool awaiting_repaint; /* a buffer committed that no repaint has handed to the renderer yet */
	bool first_configure_sized; /* WINDOW_CONTROL_FIRST_CONFIGURE applied */
	struct wl_listener commit_listener;
	struct wl_listener destroy_listener;
	struct wl_list link;
};

/* A wl_output global of the module's own, and the objects clients bound of it. */
struct extra_output {
	struct window_control *control;
	struct wl_global *global;
	unsigned number;
	int scale;
	struct wl_list resources; /* wl_resource links */
	struct wl_list link;
};

/* An output whose repaints the module follows. */
struct watched_output {
	struct window_control *control;
	struct weston_output *output;
	struct wl_listener frame_listener;
	struct wl_listener destroy_listener;
	struct wl_list link;
};

/* A "capture" that waits for the repaint that hands the window's last buffer to the renderer. */
struct waiting_capture {
	int fd;
	unsigned window_id;
	struct wl_list link;
};

/* A configure stream in progress: count left, so many every tick. */
struct configure_stream {
	struct window_control *control;
	unsigned window_id;
	int per_tick, tick_ms, left, total, last_width, last_height;
	struct wl_event_source *timer;
	struct wl_list link;
};

struct window_control {
	struct weston_compositor *compositor;
	struct wl_list surfaces; /* tracked_surface.link */
	unsigned next_id;
	int listen_fd;
	char socket_path[sizeof(((struct sockaddr_un *)0)->sun_path)];
	struct wl_event_source *listen_source;
	struct wl_listener create_surface_listener;
	struct wl_listener compositor_destroy_listener;
	struct wl_list extra_outputs; /* extra_output.link */
	unsigned next_output_number;
	struct wl_list streams; /* configure_stream.link */
	struct wl_global *fractional_manager;
	struct wl_list fractional_objects; /* wl_resource links, user data the wl_surface resource */
	int preferred_scale_at_start; /* 0 for none */
	struct wl_global *decoration_manager;
	uint32_t decoration_mode;
	int first_configure_width, first_configure_height; /* 0 for weston's own choice */
	struct wl_list outputs; /* watched_output.link */
	struct wl_listener output_created_listener;
	struct wl_list waiting_captures; /* waiting_capture.link */
	struct wl_event_source *after_repaint_source; /* an idle source after a repaint, or NULL */
};

/* Copies a shared-memory buffer of 32-bit RGB pixels into rgba as a8b8g8r8 bytes, the renderer's
 * copies' format; false for any other buffer or a size other than width x height. */
static bool
copy_shm_buffer(struct weston_buffer *buffer, uint8_t *rgba, int width, int height)
{
	struct wl_shm_buffer *shm = buffer && buffer->resource ? wl_shm_buffer_get(buffer->resource) : NULL;
	if (!shm || wl_shm_buffer_get_width(shm) != width || wl_shm_buffer_get_height(shm) != height)
		return false;
	uint32_t format = wl_shm_buffer_get_format(shm);
	if (format != WL_SHM_FORMAT_ARGB8888 && format != WL_SHM_FORMAT_XRGB8888)
		return false;
	size_t stride = (size_t)wl_shm_buffer_get_stride(shm);
	wl_shm_buffer_begin_access(shm);
	const uint8_t *data = wl_shm_buffer_get_data(shm);
	for (int y = 0; y < height; ++y) {
		for (int x = 0; x < width; ++x) {
			uint32_t pixel;
			memcpy(&pixel, data + (size_t)y * stride + (size_t)x * 4, sizeof pixel);
			uint8_t *out = rgba + ((size_t)y * (size_t)width + (size_t)x) * 4;
			out[0] = (uint8_t)(pixel >> 16);
			out[1] = (uint8_t)(pixel >> 8);
			out[2] = (uint8_t)pixel;
			out[3] = format == WL_SHM_FORMAT_XRGB8888 ? 0xff : (uint8_t)(pixel >> 24);
		}
	}
	wl_shm_buffer_end_access(shm);
	return true;
}

/* Keeps a copy of a desktop window's first buffer, so that a test can check the first frame
 * itself and not only a later one: at its commit from the client's shared memory, or for another
 * kind of buffer from the renderer at the repaint that first hands it over.
 * NOTE: weston 10 hands a buffer to its renderer at the commit, weston 14 only at the next repaint
 * of the output (the renderer holds the previous content until then), so the renderer's copy at
 * the commit is the first buffer on 10 and nothing on 14. */
static void
keep_first_buffer(struct tracked_surface *tracked, bool at_commit)
{
	int width = tracked->first_buffer_width, height = tracked->first_buffer_height;
	if (!weston_surface_is_desktop_surface(tracked->surface) || width <= 0 || height <= 0)
		return;
	size_t size = (size_t)width * (size_t)height * 4;
	tracked->first_buffer_rgba = malloc(size);
	if (!tracked->first_buffer_rgba)
		return;
	if (at_commit) {
		if (copy_shm_buffer(tracked->surface->buffer_ref.buffer, tracked->first_buffer_rgba, width, height))
			return;
		tracked->first_buffer_at_repaint = true;
	} else if (weston_surface_copy_content(tracked->surface, tracked->first_buffer_rgba, size, 0, 0, width,
					       height) == 0) {
		return;
	}
	free(tracked->first_buffer_rgba);
	tracked->first_buffer_rgba = NULL;
}

/* Counts a commit of a tracked surface and keeps the size, time and pixels of its first buffer. */
static void
surface_committed(struct wl_listener *listener, void *data)
{
	struct tracked_surface *tracked = wl_container_of(listener, tracked, commit_listener);
	struct window_control *control = tracked->control;
	tracked->commits++;
	if (tracked->surface->buffer_ref.buffer)
		tracked->awaiting_repaint = true;
	if (!tracked->first_configure_sized && control->first_configure_width > 0 &&
	    weston_surface_is_desktop_surface(tracked->surface)) {
		/* NOTE: the first configure goes out from an idle source after the first commit; a size
		 * set here is the one it carries. */
		tracked->first_configure_sized = true;
		weston_desktop_surface_set_size(weston_surface_get_desktop_surface(tracked->surface),
						control->first_configure_width, control->first_configure_height);
	}
	if (tracked->first_buffer_width == 0 && tracked->surface->buffer_ref.buffer) {
		struct timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		tracked->first_buffer_time = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
		weston_surface_get_content_size(tracked->surface, &tracked->first_buffer_width,
						&tracked->first_buffer_height);
		keep_first_buffer(tracked, true);
	}
}

/* Forgets a surface that the client destroyed. */
static void
surface_destroyed(struct wl_listener *listener, void *data)
{
	struct tracked_surface *tracked = wl_container_of(listener, tracked, destroy_listener);
	wl_list_remove(&tracked->commit_listener.link);
	wl_list_remove(&tracked->destroy_listener.link);
	wl_list_remove(&tracked->link);
	free(tracked->first_buffer_rgba);
	free(tracked);
}

/* Starts tracking every surface a client creates, so that commits are counted from the first. */
static void
surface_created(struct wl_listener *listener, void *data)
{
	struct window_control *control = wl_container_of(listener, control, create_surface_listener);
	struct weston_surface *surface = data;
	struct tracked_surface *tracked = calloc(1, sizeof *tracked);
	if (!tracked)
		return;
	tracked->control = control;
	tracked->surface = surface;
	tracked->id = ++control->next_id;
	tracked->commit_listener.notify = surface_committed;
	wl_signal_add(&surface->commit_signal, &tracked->commit_listener);
	tracked->destroy_listener.notify = surface_destroyed;
	wl_signal_add(&surface->destroy_signal, &tracked->destroy_listener);
	wl_list_insert(control->surfaces.prev, &tracked->link);
}

/* Writes all of size bytes or fails. */
static bool
write_all(int fd, const void *data, size_t size)
{
	const char *bytes = data;
	while (size > 0) {
		ssize_t written = send(fd, bytes, size, MSG_NOSIGNAL);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return false;
		bytes += written;
		size -= (size_t)written;
	}
	return true;
}

/* Writes a formatted line. */
static bool
write_line(int fd, const char *format, ...)
{
	char line[4096];
	va_list arguments;
	va_start(arguments, format);
	int length = vsnprintf(line, sizeof line - 1, format, arguments);
	va_end(arguments);
	if (length < 0)
		return false;
	if ((size_t)length > sizeof line - 2)
		length = sizeof line - 2;
	line[length++] = '\n';
	return write_all(fd, line, (size_t)length);
}

/* The text in hex ("-" for none), so that a title can hold spaces and any UTF-8. */
static void
hex_text(const char *text, char *out, size_t out_size)
{
	static const char digits[] = "0123456789abcdef";
	size_t at = 0;
	if (!text) {
		snprintf(out, out_size, "-");
		return;
	}
	for (const unsigned char *c = (const unsigned char *)text; *c && at + 3 < out_size; ++c) {
		out[at++] = digits[*c >> 4];
		out[at++] = digits[*c & 15];
	}
	out[at] = '\0';
}

/* The desktop window of the given id, or NULL. */
static struct weston_desktop_surface *
find_window(struct window_control *control, unsigned id)
{
	struct tracked_surface *tracked;
	wl_list_for_each(tracked, &control->surfaces, link) {
		if (tracked->id == id && weston_surface_is_desktop_surface(tracked->surface))
			return weston_surface_get_desktop_surface(tracked->surface);
	}
	return NULL;
}

/* Answers "list". */
static void
list_windows(struct window_control *control, int fd)
{
	struct tracked_surface *tracked;
	wl_list_for_each(tracked, &control->surfaces, link) {
		struct weston_surface *surface = tracked->surface;
		if (!weston_surface_is_desktop_surface(surface))
			continue;
		struct weston_desktop_surface *window = weston_surface_get_desktop_surface(surface);
		char title[1024], app_id[512];
		hex_text(weston_desktop_surface_get_title(window), title, sizeof title);
		hex_text(weston_desktop_surface_get_app_id(window), app_id, sizeof app_id);
		int buffer_width = 0, buffer_height = 0;
		weston_surface_get_content_size(surface, &buffer_width, &buffer_height);
		int x = 0, y = 0;
		struct weston_view *view;
		wl_list_for_each(view, &surface->views, surface_link) {
#if WESTON_MAJOR >= 14
			struct weston_coord_global position = weston_view_get_pos_offset_global(view);
			x = (int)position.c.x;
			y = (int)position.c.y;
#else
			x = (int)view->geometry.x;
			y = (int)view->geometry.y;
#endif
			break;
		}
		struct weston_geometry geometry = weston_desktop_surface_get_geometry(window);
		struct weston_size max_size = weston_desktop_surface_get_max_size(window);
		write_line(fd, "window %u %d %d %d %d %d %d %d %d %d %d %d %d %d %u %llu %d %d %s %s", tracked->id,
			   (int)weston_desktop_surface_get_pid(window), x, y, surface->width, surface->height,
			   geometry.width, geometry.height,
			   buffer_width, buffer_height, surface->buffer_viewport.buffer.scale,
			   tracked->first_buffer_width, tracked->first_buffer_height,
			   weston_surface_is_mapped(surface) ? 1 : 0, tracked->commits,
			   (unsigned long long)tracked->first_buffer_time, max_size.width, max_size.height, title,
			   app_id);
	}
	write_line(fd, "end");
}

/* Sends an image header and its pixels, converted from the renderer's a8b8g8r8 bytes. */
static void
send_rgba_image(int fd, const uint8_t *rgba, int width, int height)
{
	size_t count = (size_t)width * (size_t)height;
	uint32_t *pixels = malloc(count * sizeof *pixels);
	if (!pixels) {
		write_line(fd, "error out of memory");
		return;
	}
	for (size_t i = 0; i < count; ++i) {
		const uint8_t *p = rgba + 4 * i;
		pixels[i] = ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
	}
	if (write_line(fd, "image %d %d", width, height))
		write_all(fd, pixels, count * sizeof *pixels);
	free(pixels);
}

/* Answers "capture ID": the window's buffer in buffer pixels. */
static void
capture_window(struct window_control *control, int fd, unsigned id)
{
	struct weston_desktop_surface *window = find_window(control, id);
	if (!window) {
		write_line(fd, "error no window %u", id);
		return;
	}
	struct weston_surface *surface = weston_desktop_surface_get_surface(window);
	int width = 0, height = 0;
	weston_surface_get_content_size(surface, &width, &height);
	if (width <= 0 || height <= 0) {
		write_line(fd, "error window %u has no content", id);
		return;
	}
	size_t size = (size_t)width * (size_t)height * 4;
	uint8_t *rgba = malloc(size);
	if (!rgba) {
		write_line(fd, "error out of memory");
		return;
	}
	if (weston_surface_copy_content(surface, rgba, size, 0, 0, width, height) < 0)
		write_line(fd, "error weston_surface_copy_content failed for window %u", id);
	else
		send_rgba_image(fd, rgba, width, height);
	free(rgba);
}

/* Answers "first ID": the window's first buffer as it was committed. */
static void
capture_first_buffer(struct window_control *control, int fd, unsigned id)
{
	struct tracked_surface *tracked;
	wl_list_for_each(tracked, &control->surfaces, link) {
		if (tracked->id != id)
			continue;
		if (!tracked->first_buffer_rgba)
			write_line(fd, "error window %u has no first buffer kept", id);
		else
			send_rgba_image(fd, tracked->first_buffer_rgba, tracked->first_buffer_width,
					tracked->first_buffer_height);
		return;
	}
	write_line(fd, "error no window %u", id);
}

#if WESTON_MAJOR >= 14
/* NOTE: weston 14 keeps its renderer's interface in a header it does not install
 * (libweston-internal.h); the output's pixels are read through the member it begins with, in the
 * format named the way weston names formats (DRM fourcc codes). */
struct weston_renderer {
	int (*read_pixels)(struct weston_output *output, const struct pixel_format_info *format, void *pixels,
			   uint32_t x, uint32_t y, uint32_t width, uint32_t height);
};
const struct pixel_format_info *pixel_format_get_info(uint32_t format);
#define WINDOW_CONTROL_DRM_FORMAT_ABGR8888 \
	((uint32_t)'A' | ((uint32_t)'B' << 8) | ((uint32_t)'2' << 16) | ((uint32_t)'4' << 24))
#endif

/* Reads the output's last repaint into rgba as a8b8g8r8 bytes; negative when the renderer cannot. */
static int
read_output_pixels(struct weston_output *output, uint8_t *rgba, int width, int height)
{
	struct weston_renderer *renderer = output->compositor->renderer;
#if WESTON_MAJOR >= 14
	const struct pixel_format_info *format = pixel_format_get_info(WINDOW_CONTROL_DRM_FORMAT_ABGR8888);
	if (!format)
		return -1;
	return renderer->read_pixels(output, format, rgba, 0, 0, (uint32_t)width, (uint32_t)height);
#else
	return renderer->read_pixels(output, PIXMAN_a8b8g8r8, rgba, 0, 0, (uint32_t)width, (uint32_t)height);
#endif
}

/* Answers "output": the first output's last repaint, in output pixels. */
static void
capture_output(struct window_control *control, int fd)
{
	struct weston_compositor *compositor = control->compositor;
	if (wl_list_empty(&compositor->output_list)) {
		write_line(fd, "error no output");
		return;
	}
	struct weston_output *output = wl_container_of(compositor->output_list.next, output, link);
	int width = output->current_mode->width;
	int height = output->current_mode->height;
	size_t size = (size_t)width * (size_t)height * 4;
	uint8_t *rgba = malloc(size);
	if (!rgba) {
		write_line(fd, "error out of memory");
		return;
	}
	if (read_output_pixels(output, rgba, width, height) < 0)
		write_line(fd, "error read_pixels failed");
	else
		send_rgba_image(fd, rgba, width, height);
	free(rgba);
}

/* Sends scale and done to an output object. */
static void
send_output_scale(struct wl_resource *resource, int scale)
{
	if (wl_resource_get_version(resource) < WL_OUTPUT_SCALE_SINCE_VERSION)
		return;
	wl_output_send_scale(resource, scale);
	wl_output_send_done(resource);
}

/* The destroy (or release) request of every object the module implements. */
static void
destroy_request(struct wl_client *client, struct wl_resource *resource)
{
	wl_resource_destroy(resource);
}

/* A client's new object with its implementation, or NULL (the client told) when there is no
 * memory. */
static struct wl_resource *
new_resource(struct wl_client *client, const struct wl_interface *interface, uint32_t version, uint32_t id,
	     const void *implementation, void *data, wl_resource_destroy_func_t destroyed)
{
	struct wl_resource *resource = wl_resource_create(client, interface, (int)version, id);
	if (!resource) {
		wl_client_post_no_memory(client);
		return NULL;
	}
	wl_resource_set_implementation(resource, implementation, data, destroyed);
	return resource;
}

static const struct wl_output_interface extra_output_implementation = {destroy_request};

/* Forgets an extra output's object that its client destroyed. */
static void
extra_output_resource_destroyed(struct wl_resource *resource)
{
	wl_list_remove(wl_resource_get_link(resource));
}

/* A client binds an extra output: it is told the output's geometry, mode and scale. */
static void
bind_extra_output(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	struct extra_output *output = data;
	struct wl_resource *resource = new_resource(client, &wl_output_interface, version < 3 ? version : 3, id,
						    &extra_output_implementation, output, extra_output_resource_destroyed);
	if (!resource)
		return;
	wl_list_insert(&output->resources, wl_resource_get_link(resource));
	wl_output_send_geometry(resource, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "extra",
				WL_OUTPUT_TRANSFORM_NORMAL);
	wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, 1600, 1200, 60000);
	send_output_scale(resource, output->scale);
}

/* Whether the client is one of weston's own helpers (its shell, its keyboard).
 * NOTE: weston connects its helpers through a socket pair it makes itself: their credentials are
 * weston's own. */
static bool
is_weston_helper(const struct wl_client *client)
{
	pid_t pid = 0;
	wl_client_get_credentials((struct wl_client *)client, &pid, NULL, NULL);
	return pid == getpid();
}

/* Hides the extra outputs from weston's own helper clients. */
static bool
global_visible(const struct wl_client *client, const struct wl_global *global, void *data)
{
	struct window_control *control = data;
	struct extra_output *output;
	bool extra = false;
	wl_list_for_each(output, &control->extra_outputs, link) {
		if (output->global == global)
			extra = true;
	}
	if (!extra)
		return true;
	return !is_weston_helper(client);
}

/* Makes a further wl_output global of the given scale. */
static struct extra_output *
add_extra_output(struct window_control *control, int scale)
{
	struct extra_output *output = calloc(1, sizeof *output);
	if (!output)
		return NULL;
	output->control = control;
	output->scale = scale;
	output->number = ++control->next_output_number;
	wl_list_init(&output->resources);
	output->global = wl_global_create(control->compositor->wl_display, &wl_output_interface, 3, output,
					  bind_extra_output);
	if (!output->global) {
		free(output);
		return NULL;
	}
	wl_list_insert(control->extra_outputs.prev, &output->link);
	return output;
}

/* The extra output of that number, or NULL. */
static struct extra_output *
find_extra_output(struct window_control *control, unsigned number)
{
	struct extra_output *output;
	wl_list_for_each(output, &control->extra_outputs, link) {
		if (output->number == number)
			return output;
	}
	return NULL;
}

/* Destroys an extra output's global; its objects stay with their clients, inert. */
static void
destroy_extra_output(struct extra_output *output)
{
	struct wl_resource *resource, *next;
	wl_resource_for_each_safe(resource, next, &output->resources) {
		wl_list_remove(wl_resource_get_link(resource));
		wl_list_init(wl_resource_get_link(resource));
		wl_resource_set_user_data(resource, NULL);
	}
	wl_global_destroy(output->global);
	wl_list_remove(&output->link);
	free(output);
}

/* The tracked surface of the given id, desktop window or not, or NULL. */
static struct tracked_surface *
find_tracked(struct window_control *control, unsigned id)
{
	struct tracked_surface *tracked;
	wl_list_for_each(tracked, &control->surfaces, link) {
		if (tracked->id == id)
			return tracked;
	}
	return NULL;
}

/* One tick of a configure stream; the stream ends with its last configure. */
static int
stream_tick(void *data)
{
	struct configure_stream *stream = data;
	struct window_control *control = stream->control;
	struct wl_event_loop *loop = wl_display_get_event_loop(control->compositor->wl_display);
	struct weston_desktop_surface *window = find_window(control, stream->window_id);
	for (int i = 0; window && i < stream->per_tick && stream->left > 0; ++i) {
		stream->left--;
		int sent = stream->total - stream->left;
		int width = stream->left == 0 ? stream->last_width : 200 + (sent * 37) % 700;
		int height = stream->left == 0 ? stream->last_height : 150 + (sent * 53) % 500;
		weston_desktop_surface_set_size(window, width, height);
		/* NOTE: libweston-desktop sends a configure from an idle source; dispatching it here
		 * makes each size a configure of its own. */
		wl_event_loop_dispatch_idle(loop);
	}
	if (!window || stream->left == 0) {
		wl_event_source_remove(stream->timer);
		wl_list_remove(&stream->link);
		free(stream);
		return 0;
	}
	wl_event_source_timer_update(stream->timer, stream->tick_ms);
	return 0;
}

/* The fractional-scale objects of a surface get a preferred scale. */
static void
send_preferred_scale(struct window_control *control, struct wl_resource *surface, uint32_t scale)
{
	struct wl_resource *resource;
	wl_resource_for_each(resource, &control->fractional_objects) {
		if (wl_resource_get_user_data(resource) == surface)
			wp_fractional_scale_v1_send_preferred_scale(resource, scale);
	}
}

/* Carries out one command line. */
static void
run_command(struct window_control *control, int fd, const char *line)
{
	unsigned id = 0, number = 0;
	int width = 0, height = 0, value = 0, count = 0, tick = 0;
	char state[16] = "";
	if (strcmp(line, "ping") == 0) {
		write_line(fd, "pong");
	} else if (strcmp(line, "list") == 0) {
		list_windows(control, fd);
	} else if (sscanf(line, "close %u", &id) == 1) {
		struct weston_desktop_surface *window = find_window(control, id);
		if (!window) {
			write_line(fd, "error no window %u", id);
			return;
		}
		weston_desktop_surface_close(window);
		write_line(fd, "ok");
	} else if (sscanf(line, "resize %u %d %d", &id, &width, &height) == 3) {
		struct weston_desktop_surface *window = find_window(control, id);
		if (!window) {
			write_line(fd, "error no window %u", id);
			return;
		}
		weston_desktop_surface_set_size(window, width, height);
		write_line(fd, "ok");
	} else if (sscanf(line, "state %u %15s %d %d", &id, state, &width, &height) == 4) {
		struct weston_desktop_surface *window = find_window(control, id);
		if (!window) {
			write_line(fd, "error no window %u", id);
			return;
		}
		/* NOTE: a size of 0 x 0 leaves the size to the client, as on leaving fullscreen. */
		weston_desktop_surface_set_fullscreen(window, strcmp(state, "fullscreen") == 0);
		weston_desktop_surface_set_maximized(window, strcmp(state, "maximized") == 0);
		weston_desktop_surface_set_size(window, width, height);
		write_line(fd, "ok");
	} else if (sscanf(line, "ping %u", &id) == 1) {
		struct weston_desktop_surface *window = find_window(control, id);
		if (!window) {
			write_line(fd, "error no window %u", id);
			return;
		}
		int sent = weston_desktop_client_ping(weston_desktop_surface_get_client(window));
		write_line(fd, sent == 0 ? "sent" : sent > 0 ? "waiting" : "error the client cannot be pinged");
	} else if (sscanf(line, "capture %u", &id) == 1) {
		capture_window(control, fd, id);
	} else if (sscanf(line, "first %u", &id) == 1) {
		capture_first_buffer(control, fd, id);
	} else if (strcmp(line, "output") == 0) {
		capture_output(control, fd);
	} else if (sscanf(line, "output-scale %d", &value) == 1) {
		struct weston_output *output;
		wl_list_for_each(output, &control->compositor->output_list, link) {
			struct weston_head *head;
			wl_list_for_each(head, &output->head_list, output_link) {
				struct wl_resource *resource;
				wl_resource_for_each(resource, &head->resource_list) {
					if (is_weston_helper(wl_resource_get_client(resource)))
						continue;
					send_output_scale(resource, value);
				}
			}
		}
		write_line(fd, "ok");
	} else if (sscanf(line, "enter %u %u", &id, &number) == 2) {
		struct tracked_surface *tracked = find_tracked(control, id);
		struct extra_output *output = find_extra_output(control, number);
		if (!tracked || !output) {
			write_line(fd, "error no window %u or output %u", id, number);
			return;
		}
		struct wl_client *client = wl_resource_get_client(tracked->surface->resource);
		struct wl_resource *resource;
		wl_resource_for_each(resource, &output->resources) {
			if (wl_resource_get_client(resource) == client)
				wl_surface_send_enter(tracked->surface->resource, resource);
		}
		write_line(fd, "ok");
	} else if (sscanf(line, "remove-output %u", &number) == 1) {
		struct extra_output *output = find_extra_output(control, number);
		if (!output) {
			write_line(fd, "error no output %u", number);
			return;
		}
		wl_global_remove(output->global);
		write_line(fd, "ok");
	} else if (sscanf(line, "output-event %u %d", &number, &value) == 2) {
		struct extra_output *output = find_extra_output(control, number);
		if (!output) {
			write_line(fd, "error no output %u", number);
			return;
		}
		struct wl_resource *resource;
		wl_resource_for_each(resource, &output->resources)
			send_output_scale(resource, value);
		write_line(fd, "ok");
	} else if (sscanf(line, "fractional %u %d", &id, &value) == 2) {
		struct tracked_surface *tracked = find_tracked(control, id);
		if (!tracked) {
			write_line(fd, "error no window %u", id);
			return;
		}
		send_preferred_scale(control, tracked->surface->resource, (uint32_t)value);
		write_line(fd, "ok");
	} else if (sscanf(line, "stream %u %d %d %d %d %d", &id, &value, &tick, &count, &width, &height) == 6) {
		struct configure_stream *stream = calloc(1, sizeof *stream);
		if (!stream || !find_window(control, id) || value <= 0 || tick < 0 || count <= 0) {
			free(stream);
			write_line(fd, "error no window %u or a stream of nothing", id);
			return;
		}
		struct wl_event_loop *loop = wl_display_get_event_loop(control->compositor->wl_display);
		*stream = (struct configure_stream){.control = control, .window_id = id, .per_tick = value,
			.tick_ms = tick, .left = count, .total = count, .last_width = width, .last_height = height};
		stream->timer = wl_event_loop_add_timer(loop, stream_tick, stream);
		wl_list_insert(&control->streams, &stream->link);
		wl_event_source_timer_update(stream->timer, 1);
		write_line(fd, "ok");
	} else if (strcmp(line, "streams") == 0) {
		write_line(fd, "streams %d", wl_list_length(&control->streams));
	} else {
		write_line(fd, "error unknown command: %s", line);
	}
}

/* Answers the captures that waited for a repaint, and copies the first buffers the renderer
 * holds now; run once the repaint is over (the renderer is in the middle of it at its signal). */
static void
after_repaint(void *data)
{
	struct window_control *control = data;
	control->after_repaint_source = NULL;
	struct tracked_surface *tracked;
	wl_list_for_each(tracked, &control->surfaces, link) {
		if (tracked->first_buffer_at_repaint) {
			tracked->first_buffer_at_repaint = false;
			keep_first_buffer(tracked, false);
		}
	}
	struct waiting_capture *waiting, *next;
	wl_list_for_each_safe(waiting, next, &control->waiting_captures, link) {
		capture_window(control, waiting->fd, waiting->window_id);
		close(waiting->fd);
		wl_list_remove(&waiting->link);
		free(waiting);
	}
}

/* An output repainted: every buffer committed before it has been handed to the renderer. */
static void
output_repainted(struct wl_listener *listener, void *data)
{
	struct watched_output *watched = wl_container_of(listener, watched, frame_listener);
	struct window_control *control = watched->control;
	struct tracked_surface *tracked;
	wl_list_for_each(tracked, &control->surfaces, link)
		tracked->awaiting_repaint = false;
	if (!control->after_repaint_source)
		control->after_repaint_source =
			wl_event_loop_add_idle(wl_display_get_event_loop(control->compositor->wl_display),
					       after_repaint, control);
}

/* Stops following an output that is disabled or destroyed. */
static void
unwatch_output(struct watched_output *watched)
{
	wl_list_remove(&watched->frame_listener.link);
	wl_list_remove(&watched->destroy_listener.link);
	wl_list_remove(&watched->link);
	free(watched);
}

/* An output went away. */
static void
output_destroyed(struct wl_listener *listener, void *data)
{
	struct watched_output *watched = wl_container_of(listener, watched, destroy_listener);
	unwatch_output(watched);
}

/* Follows an output's repaints. */
static void
watch_output(struct window_control *control, struct weston_output *output)
{
	struct watched_output *watched = calloc(1, sizeof *watched);
	if (!watched)
		return;
	watched->control = control;
	watched->output = output;
	watched->frame_listener.notify = output_repainted;
	wl_signal_add(&output->frame_signal, &watched->frame_listener);
	watched->destroy_listener.notify = output_destroyed;
	wl_signal_add(&output->destroy_signal, &watched->destroy_listener);
	wl_list_insert(&control->outputs, &watched->link);
}

/* An output was enabled. */
static void
output_created(struct wl_listener *listener, void *data)
{
	struct window_control *control = wl_container_of(listener, control, output_created_listener);
	watch_output(control, data);
}

/* Keeps a "capture" of a window whose last buffer no repaint has handed to the renderer yet, to
 * answer after the next repaint; false when it can be answered now. */
static bool
capture_after_repaint(struct window_control *control, int fd, unsigned id)
{
	struct tracked_surface *tracked = find_tracked(control, id);
	if (!tracked || !tracked->awaiting_repaint || wl_list_empty(&control->outputs))
		return false;
	struct waiting_capture *waiting = calloc(1, sizeof *waiting);
	if (!waiting)
		return false;
	waiting->fd = fd;
	waiting->window_id = id;
	wl_list_insert(control->waiting_captures.prev, &waiting->link);
	weston_compositor_schedule_repaint(control->compositor);
	return true;
}

/* Accepts a test's connection, reads its command line and answers it. */
static int
connection_ready(int listen_fd, uint32_t mask, void *data)
{
	struct window_control *control = data;
	int fd = accept4(listen_fd, NULL, NULL, SOCK_CLOEXEC);
	if (fd < 0)
		return 0;
	struct timeval timeout = {.tv_sec = 2, .tv_usec = 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
	setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
	char line[256];
	size_t length = 0;
	while (length < sizeof line - 1) {
		ssize_t n = recv(fd, line + length, 1, 0);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0 || line[length] == '\n')
			break;
		length++;
	}
	line[length] = '\0';
	unsigned id = 0;
	if (sscanf(line, "capture %u", &id) == 1 && capture_after_repaint(control, fd, id))
		return 0;
	run_command(control, fd, line);
	close(fd);
	return 0;
}

static const struct wp_fractional_scale_v1_interface fractional_implementation = {destroy_request};

/* Forgets a fractional-scale object. */
static void
fractional_resource_destroyed(struct wl_resource *resource)
{
	wl_list_remove(wl_resource_get_link(resource));
}


/* wp_fractional_scale_manager_v1.get_fractional_scale: the object, and the start's scale if set. */
static void
fractional_manager_get(struct wl_client *client, struct wl_resource *manager, uint32_t id,
		       struct wl_resource *surface)
{
	struct window_control *control = wl_resource_get_user_data(manager);
	struct wl_resource *resource = new_resource(client, &wp_fractional_scale_v1_interface, 1, id,
						    &fractional_implementation, surface, fractional_resource_destroyed);
	if (!resource)
		return;
	wl_list_insert(&control->fractional_objects, wl_resource_get_link(resource));
	if (control->preferred_scale_at_start != 0)
		wp_fractional_scale_v1_send_preferred_scale(resource, (uint32_t)control->preferred_scale_at_start);
}
static const struct wp_fractional_scale_manager_v1_interface fractional_manager_implementation = {
	destroy_request, fractional_manager_get};

/* A client binds the fractional-scale manager. */
static void
bind_fractional_manager(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	new_resource(client, &wp_fractional_scale_manager_v1_interface, 1, id, &fractional_manager_implementation, data,
		     NULL);
}


/* set_mode and unset_mode: the module's one mode is the answer either way. */
static void
decoration_set_mode(struct wl_client *client, struct wl_resource *resource, uint32_t mode)
{
	struct window_control *control = wl_resource_get_user_data(resource);
	zxdg_toplevel_decoration_v1_send_configure(resource, control->decoration_mode);
}
static void
decoration_unset_mode(struct wl_client *client, struct wl_resource *resource)
{
	decoration_set_mode(client, resource, 0);
}
static const struct zxdg_toplevel_decoration_v1_interface decoration_implementation = {
	destroy_request, decoration_set_mode, decoration_unset_mode};


/* get_toplevel_decoration: the object, told the module's mode at once. */
static void
decoration_manager_get(struct wl_client *client, struct wl_resource *manager, uint32_t id,
		       struct wl_resource *toplevel)
{
	struct window_control *control = wl_resource_get_user_data(manager);
	struct wl_resource *resource = new_resource(client, &zxdg_toplevel_decoration_v1_interface, 1, id,
						    &decoration_implementation, control, NULL);
	if (!resource)
		return;
	zxdg_toplevel_decoration_v1_send_configure(resource, control->decoration_mode);
}
static const struct zxdg_decoration_manager_v1_interface decoration_manager_implementation = {
	destroy_request, decoration_manager_get};

/* A client binds the decoration manager. */
static void
bind_decoration_manager(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	new_resource(client, &zxdg_decoration_manager_v1_interface, 1, id, &decoration_manager_implementation, data,
		     NULL);
}

/* Makes the globals and behaviours weston's environment asks for. */
static void
set_up_from_environment(struct window_control *control)
{
	struct wl_display *display = control->compositor->wl_display;
	const char *value = getenv("WINDOW_CONTROL_FRACTIONAL_SCALE");
	if (value && strcmp(value, "1") == 0) {
		control->fractional_manager = wl_global_create(display, &wp_fractional_scale_manager_v1_interface, 1,
							       control, bind_fractional_manager);
		value = getenv("WINDOW_CONTROL_PREFERRED_SCALE");
		if (value)
			control->preferred_scale_at_start = atoi(value);
	}
	value = getenv("WINDOW_CONTROL_DECORATION");
	if (value) {
		control->decoration_mode = strcmp(value, "server") == 0 ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
								       : ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
		control->decoration_manager = wl_global_create(display, &zxdg_decoration_manager_v1_interface, 1,
							       control, bind_decoration_manager);
	}
	value = getenv("WINDOW_CONTROL_EXTRA_OUTPUT_SCALE");
	if (value)
		add_extra_output(control, atoi(value));
	value = getenv("WINDOW_CONTROL_FIRST_CONFIGURE");
	if (value && sscanf(value, "%dx%d", &control->first_configure_width, &control->first_configure_height) != 2)
		control->first_configure_width = control->first_configure_height = 0;
}

/* Closes the socket and stops tracking when the compositor ends. */
static void
compositor_destroyed(struct wl_listener *listener, void *data)
{
	struct window_control *control = wl_container_of(listener, control, compositor_destroy_listener);
	struct tracked_surface *tracked, *next;
	wl_list_for_each_safe(tracked, next, &control->surfaces, link) {
		wl_list_remove(&tracked->commit_listener.link);
		wl_list_remove(&tracked->destroy_listener.link);
		wl_list_remove(&tracked->link);
		free(tracked->first_buffer_rgba);
		free(tracked);
	}
	struct extra_output *output, *next_output;
	wl_list_for_each_safe(output, next_output, &control->extra_outputs, link)
		destroy_extra_output(output);
	struct watched_output *watched, *next_watched;
	wl_list_for_each_safe(watched, next_watched, &control->outputs, link)
		unwatch_output(watched);
	struct waiting_capture *waiting, *next_waiting;
	wl_list_for_each_safe(waiting, next_waiting, &control->waiting_captures, link) {
		close(waiting->fd);
		wl_list_remove(&waiting->link);
		free(waiting);
	}
	if (control->after_repaint_source)
		wl_event_source_remove(control->after_repaint_source);
	struct configure_stream *stream, *next_stream;
	wl_list_for_each_safe(stream, next_stream, &control->streams, link) {
		wl_event_source_remove(stream->timer);
		wl_list_remove(&stream->link);
		free(stream);
	}
	struct wl_resource *resource, *next_resource;
	wl_resource_for_each_safe(resource, next_resource, &control->fractional_objects) {
		wl_list_remove(wl_resource_get_link(resource));
		wl_list_init(wl_resource_get_link(resource));
	}
	if (control->fractional_manager)
		wl_global_destroy(control->fractional_manager);
	if (control->decoration_manager)
		wl_global_destroy(control->decoration_manager);
	wl_list_remove(&control->create_surface_listener.link);
	wl_list_remove(&control->output_created_listener.link);
	wl_list_remove(&control->compositor_destroy_listener.link);
	wl_event_source_remove(control->listen_source);
	close(control->listen_fd);
	unlink(control->socket_path);
	free(control);
}

/* Weston's entry point for a module named with --modules. */
#if WESTON_MAJOR >= 14
/* NOTE: weston 14 installs no weston.h, which declared it. */
WL_EXPORT int
wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]);
#endif
WL_EXPORT int
wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *runtime_dir = getenv("XDG_RUNTIME_DIR");
	if (!runtime_dir) {
		weston_log("window-control: XDG_RUNTIME_DIR is not set\n");
		return -1;
	}
	struct window_control *control = calloc(1, sizeof *control);
	if (!control)
		return -1;
	control->compositor = compositor;
	wl_list_init(&control->surfaces);
	wl_list_init(&control->extra_outputs);
	wl_list_init(&control->streams);
	wl_list_init(&control->fractional_objects);
	wl_list_init(&control->outputs);
	wl_list_init(&control->waiting_captures);

	struct sockaddr_un address = {.sun_family = AF_UNIX};
	if (snprintf(address.sun_path, sizeof address.sun_path, "%s/window-control", runtime_dir) >=
	    (int)sizeof address.sun_path) {
		weston_log("window-control: the socket path under %s is too long\n", runtime_dir);
		free(control);
		return -1;
	}
	snprintf(control->socket_path, sizeof control->socket_path, "%s", address.sun_path);
	unlink(control->socket_path);
	control->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (control->listen_fd < 0 ||
	    bind(control->listen_fd, (struct sockaddr *)&address, sizeof address) < 0 ||
	    listen(control->listen_fd, 8) < 0) {
		weston_log("window-control: socket %s: %s\n", control->socket_path, strerror(errno));
		if (control->listen_fd >= 0)
			close(control->listen_fd);
		free(control);
		return -1;
	}
	struct wl_event_loop *loop = wl_display_get_event_loop(compositor->wl_display);
	control->listen_source =
		wl_event_loop_add_fd(loop, control->listen_fd, WL_EVENT_READABLE, connection_ready, control);

	control->create_surface_listener.notify = surface_created;
	wl_signal_add(&compositor->create_surface_signal, &control->create_surface_listener);
	control->output_created_listener.notify = output_created;
	wl_signal_add(&compositor->output_created_signal, &control->output_created_listener);
	struct weston_output *output;
	wl_list_for_each(output, &compositor->output_list, link)
		watch_output(control, output);
	control->compositor_destroy_listener.notify = compositor_destroyed;
	wl_signal_add(&compositor->destroy_signal, &control->compositor_destroy_listener);
	wl_display_set_global_filter(compositor->wl_display, global_visible, control);
	set_up_from_environment(control);
	weston_log("window-control: listening on %s\n", control->socket_path);
	return 0;
}
