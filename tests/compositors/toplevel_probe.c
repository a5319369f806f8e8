/*
 * A Wayland client of the tests' own for compositors that tell a test nothing else about their
 * windows (phoc): it lists the toplevels the compositor announces through
 * wlr-foreign-toplevel-management, on the compositor of WAYLAND_DISPLAY, and ends.
 * Output: one "toplevel TITLE APP_ID" line a toplevel not closed (title and app_id in hex, "-"
 * when unset), then "end". Status 1 with one line on stderr when there is no compositor or it
 * offers no zwlr_foreign_toplevel_manager_v1.
 * Not implemented: the requests on a toplevel (activate, close, states), its outputs and parent.
 */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

struct toplevel {
	char *title;
	char *app_id;
	bool closed;
	struct toplevel *next;
};

struct probe {
	struct zwlr_foreign_toplevel_manager_v1 *manager;
	struct toplevel *toplevels;
};

/* Replaces *field with a copy of text. */
static void
set_text(char **field, const char *text)
{
	free(*field);
	*field = strdup(text);
}

static void
handle_title(void *data, struct zwlr_foreign_toplevel_handle_v1 *handle, const char *title)
{
	set_text(&((struct toplevel *)data)->title, title);
}

static void
handle_app_id(void *data, struct zwlr_foreign_toplevel_handle_v1 *handle, const char *app_id)
{
	set_text(&((struct toplevel *)data)->app_id, app_id);
}

static void
handle_output(void *data, struct zwlr_foreign_toplevel_handle_v1 *handle, struct wl_output *output)
{
}

static void
handle_state(void *data, struct zwlr_foreign_toplevel_handle_v1 *handle, struct wl_array *state)
{
}

static void
handle_done(void *data, struct zwlr_foreign_toplevel_handle_v1 *handle)
{
}

static void
handle_closed(void *data, struct zwlr_foreign_toplevel_handle_v1 *handle)
{
	((struct toplevel *)data)->closed = true;
}

static void
handle_parent(void *data, struct zwlr_foreign_toplevel_handle_v1 *handle,
	      struct zwlr_foreign_toplevel_handle_v1 *parent)
{
}

static const struct zwlr_foreign_toplevel_handle_v1_listener handle_listener = {
	.title = handle_title,
	.app_id = handle_app_id,
	.output_enter = handle_output,
	.output_leave = handle_output,
	.state = handle_state,
	.done = handle_done,
	.closed = handle_closed,
	.parent = handle_parent,
};

/* A toplevel the compositor announces: kept, in the order announced. */
static void
manager_toplevel(void *data, struct zwlr_foreign_toplevel_manager_v1 *manager,
		 struct zwlr_foreign_toplevel_handle_v1 *handle)
{
	struct probe *probe = data;
	struct toplevel *toplevel = calloc(1, sizeof *toplevel);
	if (!toplevel)
		return;
	struct toplevel **last = &probe->toplevels;
	while (*last)
		last = &(*last)->next;
	*last = toplevel;
	zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handle_listener, toplevel);
}

static void
manager_finished(void *data, struct zwlr_foreign_toplevel_manager_v1 *manager)
{
}

static const struct zwlr_foreign_toplevel_manager_v1_listener manager_listener = {
	.toplevel = manager_toplevel,
	.finished = manager_finished,
};

/* Binds the toplevel manager when the registry lists it. */
static void
registry_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
	struct probe *probe = data;
	if (strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0 || probe->manager)
		return;
	probe->manager = wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
					  version < 3 ? version : 3);
	zwlr_foreign_toplevel_manager_v1_add_listener(probe->manager, &manager_listener, probe);
}

static void
registry_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
}

static const struct wl_registry_listener registry_listener = {registry_global, registry_global_remove};

/* Prints text in hex, "-" for none. */
static void
print_hex(const char *text)
{
	if (!text) {
		fputs("-", stdout);
		return;
	}
	for (const unsigned char *c = (const unsigned char *)text; *c; ++c)
		printf("%02x", *c);
}

int
main(void)
{
	struct wl_display *display = wl_display_connect(NULL);
	if (!display) {
		fprintf(stderr, "toplevel_probe: wl_display_connect failed: no compositor at WAYLAND_DISPLAY\n");
		return 1;
	}
	struct probe probe = {0};
	struct wl_registry *registry = wl_display_get_registry(display);
	wl_registry_add_listener(registry, &registry_listener, &probe);
	/* NOTE: the first round trip binds the manager; the compositor announces each toplevel and
	 * its title and app_id at the bind, which the second brings. */
	if (wl_display_roundtrip(display) < 0 || !probe.manager) {
		fprintf(stderr, "toplevel_probe: the compositor offers no %s\n",
			zwlr_foreign_toplevel_manager_v1_interface.name);
		wl_display_disconnect(display);
		return 1;
	}
	if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
		fprintf(stderr, "toplevel_probe: wl_display_roundtrip failed: the connection was lost\n");
		wl_display_disconnect(display);
		return 1;
	}
	for (struct toplevel *toplevel = probe.toplevels; toplevel; toplevel = toplevel->next) {
		if (toplevel->closed)
			continue;
		fputs("toplevel ", stdout);
		print_hex(toplevel->title);
		fputs(" ", stdout);
		print_hex(toplevel->app_id);
		fputs("\n", stdout);
	}
	puts("end");
	wl_display_disconnect(display);
	return 0;
}
