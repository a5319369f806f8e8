/*
 * A weston module for the tests: it lets a test list the compositor's desktop windows (title,
 * app_id, size, buffer size and scale, commits), ask one to close or to take a size, and read the
 * pixels the compositor holds for a window or shows on its output. Weston 10 gives no client a way
 * to do any of this to another client's window.
 *
 * The test connects to the Unix socket $XDG_RUNTIME_DIR/window-control, writes one command line
 * and reads the answer until the module closes the connection:
 *   ping                  -> "pong"
 *   list                  -> one "window ID PID X Y WIDTH HEIGHT GEOMETRY_WIDTH GEOMETRY_HEIGHT
 *                            BUFFER_WIDTH BUFFER_HEIGHT SCALE FIRST_BUFFER_WIDTH FIRST_BUFFER_HEIGHT
 *                            MAPPED COMMITS FIRST_BUFFER_TIME TITLE APP_ID" line a desktop window,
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
 *                            bottom: the window's buffer as the compositor holds it
 *   first ID              -> the same for the window's first buffer, copied when it was committed
 *   output                -> the same for the first output's last repaint
 * Anything else, or a window that is gone, answers "error ..." in one line.
 *
 * NOTE: weston drops its own reference to a buffer once it has repainted it; the renderer keeps
 * the pixels it shows, and its content size and copy are what this module reports.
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
#include <libweston-desktop/libweston-desktop.h>
#include <weston.h>

struct tracked_surface {
	struct window_control *control;
	struct weston_surface *surface;
	unsigned id;
	unsigned commits;
	int first_buffer_width, first_buffer_height;
	uint64_t first_buffer_time; /* CLOCK_MONOTONIC nanoseconds of that commit */
	uint8_t *first_buffer_rgba; /* a copy of a desktop window's first buffer, or NULL */
	struct wl_listener commit_listener;
	struct wl_listener destroy_listener;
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
};

/* Keeps a copy of a desktop window's first buffer, so that a test can check the first frame
 * itself and not only a later one. */
static void
keep_first_buffer(struct tracked_surface *tracked)
{
	int width = tracked->first_buffer_width, height = tracked->first_buffer_height;
	if (!weston_surface_is_desktop_surface(tracked->surface) || width <= 0 || height <= 0)
		return;
	size_t size = (size_t)width * (size_t)height * 4;
	tracked->first_buffer_rgba = malloc(size);
	if (tracked->first_buffer_rgba &&
	    weston_surface_copy_content(tracked->surface, tracked->first_buffer_rgba, size, 0, 0, width,
					height) < 0) {
		free(tracked->first_buffer_rgba);
		tracked->first_buffer_rgba = NULL;
	}
}

/* Counts a commit of a tracked surface and keeps the size, time and pixels of its first buffer. */
static void
surface_committed(struct wl_listener *listener, void *data)
{
	struct tracked_surface *tracked = wl_container_of(listener, tracked, commit_listener);
	tracked->commits++;
	if (tracked->first_buffer_width == 0 && tracked->surface->buffer_ref.buffer) {
		struct timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		tracked->first_buffer_time = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
		weston_surface_get_content_size(tracked->surface, &tracked->first_buffer_width,
						&tracked->first_buffer_height);
		keep_first_buffer(tracked);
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
			x = (int)view->geometry.x;
			y = (int)view->geometry.y;
			break;
		}
		struct weston_geometry geometry = weston_desktop_surface_get_geometry(window);
		write_line(fd, "window %u %d %d %d %d %d %d %d %d %d %d %d %d %d %u %llu %s %s", tracked->id,
			   (int)weston_desktop_surface_get_pid(window), x, y, surface->width, surface->height,
			   geometry.width, geometry.height,
			   buffer_width, buffer_height, surface->buffer_viewport.buffer.scale,
			   tracked->first_buffer_width, tracked->first_buffer_height,
			   weston_surface_is_mapped(surface) ? 1 : 0, tracked->commits,
			   (unsigned long long)tracked->first_buffer_time, title, app_id);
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
	if (compositor->renderer->read_pixels(output, PIXMAN_a8b8g8r8, rgba, 0, 0, (uint32_t)width,
					      (uint32_t)height) < 0)
		write_line(fd, "error read_pixels failed");
	else
		send_rgba_image(fd, rgba, width, height);
	free(rgba);
}

/* Carries out one command line. */
static void
run_command(struct window_control *control, int fd, const char *line)
{
	unsigned id = 0;
	int width = 0, height = 0;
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
	} else {
		write_line(fd, "error unknown command: %s", line);
	}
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
	run_command(control, fd, line);
	close(fd);
	return 0;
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
	wl_list_remove(&control->create_surface_listener.link);
	wl_list_remove(&control->compositor_destroy_listener.link);
	wl_event_source_remove(control->listen_source);
	close(control->listen_fd);
	unlink(control->socket_path);
	free(control);
}

/* Weston's entry point for a module named with --modules. */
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
	control->compositor_destroy_listener.notify = compositor_destroyed;
	wl_signal_add(&compositor->destroy_signal, &control->compositor_destroy_listener);
	weston_log("window-control: listening on %s\n", control->socket_path);
	return 0;
}
