/* A GStreamer device provider for tests: one "Video/Source" device, "ZRM Test
 * Camera", whose element is a live videotestsrc, so that Qt Multimedia lists a
 * camera and runs it through its real capture path. */
#include <gst/gst.h>

#define ZRM_TYPE_FAKE_DEVICE (zrm_fake_device_get_type())
G_DECLARE_FINAL_TYPE(ZrmFakeDevice, zrm_fake_device, ZRM, FAKE_DEVICE, GstDevice)
struct _ZrmFakeDevice {
    /* The parent instance has to be the first member: GObject casts between the two types by
       address. */
    GstDevice parent;
};
G_DEFINE_TYPE(ZrmFakeDevice, zrm_fake_device, GST_TYPE_DEVICE)

static GstElement *zrm_fake_device_create_element(GstDevice *device, const gchar *name)
{
    (void)device;
    /* NULL when the videotestsrc plugin is not installed; the caller then gets NULL too, and the
       properties are not touched. */
    GstElement *src = gst_element_factory_make("videotestsrc", name);
    if (src)
        g_object_set(src, "is-live", TRUE, "pattern", 0 /* smpte bars */, NULL);
    return src;
}

static void zrm_fake_device_class_init(ZrmFakeDeviceClass *klass)
{
    /* gst_device_create_element on the device ends up in this override; without it the device
       would be listed but could not be opened. */
    GST_DEVICE_CLASS(klass)->create_element = zrm_fake_device_create_element;
}

static void zrm_fake_device_init(ZrmFakeDevice *self) { (void)self; }

#define ZRM_TYPE_FAKE_PROVIDER (zrm_fake_provider_get_type())
G_DECLARE_FINAL_TYPE(ZrmFakeProvider, zrm_fake_provider, ZRM, FAKE_PROVIDER, GstDeviceProvider)
struct _ZrmFakeProvider {
    GstDeviceProvider parent;
};
G_DEFINE_TYPE(ZrmFakeProvider, zrm_fake_provider, GST_TYPE_DEVICE_PROVIDER)

static GstDevice *zrm_make_device(void)
{
    /* Two fixed modes, the larger one first: 640x480 at 30 frames a second and 320x240 at 15, both
       YUY2. */
    GstCaps *caps = gst_caps_from_string("video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
                                         "video/x-raw,format=YUY2,width=320,height=240,framerate=15/1");
    GstStructure *props = gst_structure_new("zrm-fake-camera", "device.path", G_TYPE_STRING, "/dev/zrmfakecam0",
                                            "api", G_TYPE_STRING, "zrmfake", NULL);
    GstDevice *device = g_object_new(ZRM_TYPE_FAKE_DEVICE, "display-name", "ZRM Test Camera", "device-class",
                                     "Video/Source", "caps", caps, "properties", props, NULL);
    /* The device holds its own reference to the caps and its own copy of the structure, so the
       local ones are released here. */
    gst_caps_unref(caps);
    gst_structure_free(props);
    return device;
}

static GList *zrm_fake_provider_probe(GstDeviceProvider *provider)
{
    (void)provider;
    /* A new GstObject starts with a floating reference; sinking it makes the list the owner, and
       the caller of probe releases both list and device. Each probe makes a new device object. */
    return g_list_append(NULL, gst_object_ref_sink(zrm_make_device()));
}

static void zrm_fake_provider_class_init(ZrmFakeProviderClass *klass)
{
    GstDeviceProviderClass *dc = GST_DEVICE_PROVIDER_CLASS(klass);
    dc->probe = zrm_fake_provider_probe;
    gst_device_provider_class_set_static_metadata(dc, "ZRM test camera", "Source/Video",
                                                  "A test camera over videotestsrc", "ZRM");
}

static void zrm_fake_provider_init(ZrmFakeProvider *self) { (void)self; }

/* FALSE from here makes GStreamer reject the plugin. */
static gboolean plugin_init(GstPlugin *plugin)
{
    return gst_device_provider_register(plugin, "zrmfakecamprovider", GST_RANK_PRIMARY, ZRM_TYPE_FAKE_PROVIDER);
}

/* GST_PLUGIN_DEFINE uses PACKAGE, so it has to be defined before the macro. */
#define PACKAGE "zrmfakecam"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zrmfakecam, "ZRM test camera", plugin_init, "1.0", "LGPL",
                  "zrm", "zrm")
